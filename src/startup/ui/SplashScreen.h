#pragma once

#include <QPixmap>
#include <QWidget>
#include <memory>

namespace Ui {
class SplashScreen;
}

// The start-up window: the program's title and company over the splash picture, shown while the
// program opens its databases.
class SplashScreen : public QWidget
{
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);
    ~SplashScreen() override;

    void setSubTitle(const QString& text);

    // The company text with its ";"-separated parts joined by " *".
    static QString joinedCompanyText(const QString& companyText);
    // The splash picture, drawn rather than loaded.
    static QPixmap drawPicture(const QSize& size);

private:
    void Form_Load();
    std::unique_ptr<Ui::SplashScreen> ui;
};
