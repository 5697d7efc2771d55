#pragma once

#include <QDialog>
#include <memory>

class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;
class QToolButton;
class ReportPageView;

// The report viewer: one page at a time, drawn from the run's page list as the user turns to it, so that
// its memory stays that of the page list whatever the report's length. It pages (buttons, the page box,
// PgUp/PgDn/Home/End), zooms, and prints the pages on the program's printer a page at a time. It may open
// while the run still makes pages; closing it then stops the run. Closing lets the pages go.
class ReportPreview : public QDialog
{
    Q_OBJECT
public:
    ReportPreview(std::shared_ptr<ReportPageView> view, const QString& title, QWidget* parent = nullptr);
    ~ReportPreview() override;

    // Shows the viewer maximised, deleted when closed; modal while a modal window is open.
    static void present(std::shared_ptr<ReportPageView> view, const QString& title);
    // Returns once the viewer of view is closed when it is modal; at once otherwise.
    static void waitWhileModal(const std::shared_ptr<ReportPageView>& view);

    ReportPageView& view() const { return *m_view; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    bool pageKey(int key);
    void refresh();
    void print();

    std::shared_ptr<ReportPageView> m_view;
    QToolButton* m_first;
    QToolButton* m_previous;
    QSpinBox* m_pageBox;
    QLabel* m_pages;
    QToolButton* m_next;
    QToolButton* m_last;
    QToolButton* m_zoomOut;
    QComboBox* m_zoom;
    QToolButton* m_zoomIn;
    QToolButton* m_print;
    QToolButton* m_close;
    QScrollArea* m_scroll;
    QLabel* m_page;
    QLabel* m_run;
    qint64 m_shownKey = 0;
};
