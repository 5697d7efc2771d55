#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

namespace Ui {
class SearchScreen;
}
class QLabel;
class QPushButton;

// The generic search dialog. The caller sets the option captions (an empty caption hides the option),
// shows it modally and then reads gstrSearchText ("" = cancelled) and gintSearchOption. Cancel hides
// the dialog and keeps the typed text for the next showing; an option closes and unloads it.
class SearchScreen : public QDialog
{
    Q_OBJECT

public:
    // The one instance, loaded on first use.
    static SearchScreen* instance();
    static bool isLoaded();
    ~SearchScreen() override;

    void setOptionCaption(int index, const QString& caption);
    QString optionCaption(int index) const;
    QPushButton* optionButton(int index) const;
    QPushButton* cancelButton() const;
    QString typedText() const;
    void setTypedText(const QString& text);

    int exec() override;
    void done(int result) override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    explicit SearchScreen(QWidget* parent = nullptr);
    void activate();
    void optionPressed(int index);
    void cancelPressed();
    void unload();

    std::unique_ptr<Ui::SearchScreen> ui;
    QLabel* m_captions[3] = {};
    QPushButton* m_options[3] = {};
    bool m_unloading = false;
    int m_execLevel = 0; // event-loop level of the running exec(); 0 when none
    static QPointer<SearchScreen> s_instance;
};
