#include "platform/ui/WidgetServices.h"

#include "common/Services.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

namespace {

// A box asks the user something: it shows the normal pointer even while the program is busy, and the
// busy pointer comes back once the box has closed.
class ArrowWhileAsking
{
public:
    ArrowWhileAsking() { QGuiApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~ArrowWhileAsking() { QGuiApplication::restoreOverrideCursor(); }
    ArrowWhileAsking(const ArrowWhileAsking&) = delete;
    ArrowWhileAsking& operator=(const ArrowWhileAsking&) = delete;
};

// The program's message box. A text taller than the screen allows (an update site's instructions) shows
// in a scrolling view in place of the box's label, and a long title widens the box. QMessageBox lays itself
// out afresh when its icon or style changes, dropping what it did not put there itself: both go back in
// before each showing and after such a change, so the box is sized with them.
class MessageBox : public QMessageBox
{
public:
    explicit MessageBox(QWidget* parent) : QMessageBox(parent) {}

    // Shows text (already set as the box's text) in a scrolling view when the box could not hold it.
    void fitToScreen(const QString& text)
    {
        const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (!screen || !label)
            return;
        const QRect room = screen->availableGeometry();
        const int maxHeight = room.height() * 3 / 5;
        // The box wraps its label at about half the screen's width, less its icon and margins.
        const int labelWidth = qMin(room.width() / 2, 500) - 80;
        // The label breaks lines between words only: a run it cannot break (a path, a long value) would
        // run off the box and the screen; the view breaks it anywhere.
        const bool tall = wrappedHeight(label->font(), text, labelWidth) > maxHeight;
        if (!tall && widestWordWrappedLine(label->font(), text, labelWidth) <= labelWidth)
            return;
        const QFontMetrics metrics(label->font());
        int widest = 0;
        for (const QString& line : text.split('\n'))
            widest = qMax(widest, metrics.horizontalAdvance(line));
        m_view = new QPlainTextEdit(this);
        m_view->setObjectName(QStringLiteral("boxText"));
        m_view->setReadOnly(true);
        m_view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_view->setPlainText(text);
        const int chrome = 2 * m_view->frameWidth() + m_view->verticalScrollBar()->sizeHint().width() + 12;
        const int width = qMin(widest + chrome, qMin(room.width() / 2, 640));
        // A text that is not tall gets a view as high as its lines, no more.
        const int height = tall ? maxHeight
                                : qMin(maxHeight, wrappedHeight(label->font(), text, width - chrome) +
                                                      2 * m_view->frameWidth() + metrics.lineSpacing());
        m_view->setFixedSize(width, height);
        label->hide();
        placeExtras();
    }

    // A window manager shortens a title that does not fit the box's title bar: the box is made at least
    // as wide as its title with room for the bar's icon and buttons.
    void widenForTitle(const QString& title)
    {
        QFont bar = font();
        bar.setBold(true); // title bars commonly draw bold
        m_titleRoom = new QWidget(this);
        m_titleRoom->setFixedSize(QFontMetrics(bar).horizontalAdvance(title) + kTitleBarRoom, 0);
        placeExtras();
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        placeExtras();
        QMessageBox::showEvent(event);
    }
    void changeEvent(QEvent* event) override
    {
        QMessageBox::changeEvent(event);
        placeExtras();
    }

private:
    static constexpr int kTitleBarRoom = 140;

    static int wrappedHeight(const QFont& font, const QString& text, int width)
    {
        QTextDocument document;
        document.setDefaultFont(font);
        QTextOption wrap = document.defaultTextOption();
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document.setDefaultTextOption(wrap);
        document.setPlainText(text);
        document.setTextWidth(width);
        return int(document.size().height());
    }

    // The widest line the text makes broken between words at width.
    static int widestWordWrappedLine(const QFont& font, const QString& text, int width)
    {
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WordWrap);
        qreal widest = 0;
        for (const QString& paragraph : text.split('\n')) {
            QTextLayout layout(paragraph, font);
            layout.setTextOption(wrap);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                widest = qMax(widest, line.naturalTextWidth());
            }
            layout.endLayout();
        }
        return qCeil(widest);
    }

    void placeExtras()
    {
        auto* grid = qobject_cast<QGridLayout*>(layout());
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        if (!grid || !label)
            return;
        if (const int at = grid->indexOf(label); m_view && at >= 0 && grid->indexOf(m_view) < 0) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(at, &row, &column, &rows, &columns);
            grid->addWidget(m_view, row, column, rows, columns);
        }
        if (m_titleRoom && grid->indexOf(m_titleRoom) < 0)
            grid->addWidget(m_titleRoom, grid->rowCount(), 0, 1, grid->columnCount());
    }

    QPlainTextEdit* m_view = nullptr;
    QWidget* m_titleRoom = nullptr;
};

class BoxMessages : public MessageService
{
public:
    int msgBox(const QString& text, int buttons, const QString& title) override
    {
        return show(text, buttons, title, nullptr);
    }
    int msgBoxWithAction(const QString& text, int buttons, const QString& title, const QString& label,
                         const std::function<void()>& action) override
    {
        return show(text, buttons, title, nullptr, label, action ? &action : nullptr);
    }
    int msgBoxWithHelp(const QString& text, int buttons, const QString& title,
                       const std::function<void()>& help) override
    {
        return show(text, buttons, title, help ? &help : nullptr);
    }
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText,
                     bool* ok) override
    {
        const ArrowWhileAsking arrow;
        return QInputDialog::getText(QApplication::activeWindow(), title, prompt, QLineEdit::Normal,
                                     defaultText, ok);
    }
    QString passwordBox(const QString& prompt, const QString& title, bool* ok) override
    {
        const ArrowWhileAsking arrow;
        return QInputDialog::getText(QApplication::activeWindow(), title, prompt, QLineEdit::Password, {},
                                     ok);
    }

private:
    static int show(const QString& text, int buttons, const QString& title, const std::function<void()>* help,
                    const QString& actionLabel = {}, const std::function<void()>* action = nullptr)
    {
        MessageBox box(QApplication::activeWindow());
        box.setWindowTitle(title);
        // The program breaks lines with CR, CR LF or LF; the box shows each as a line break.
        QString shown = text;
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // Texts from files and the network are shown as they are, never read as markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(shown);
        box.fitToScreen(shown);
        switch (buttons & 0x70) {
        case Mb::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case Mb::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case Mb::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case Mb::Information:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
        }
        struct B
        {
            QMessageBox::StandardButton button;
            int answer;
        };
        std::vector<B> set;
        switch (buttons & 7) {
        case Mb::OKCancel:
            set = {{QMessageBox::Ok, Mb::OK}, {QMessageBox::Cancel, Mb::Cancel}};
            break;
        case Mb::AbortRetryIgnore:
            set = {{QMessageBox::Abort, Mb::Abort},
                   {QMessageBox::Retry, Mb::Retry},
                   {QMessageBox::Ignore, Mb::Ignore}};
            break;
        case Mb::YesNoCancel:
            set = {{QMessageBox::Yes, Mb::Yes}, {QMessageBox::No, Mb::No}, {QMessageBox::Cancel, Mb::Cancel}};
            break;
        case Mb::YesNo:
            set = {{QMessageBox::Yes, Mb::Yes}, {QMessageBox::No, Mb::No}};
            break;
        case Mb::RetryCancel:
            set = {{QMessageBox::Retry, Mb::Retry}, {QMessageBox::Cancel, Mb::Cancel}};
            break;
        default:
            set = {{QMessageBox::Ok, Mb::OK}};
            break;
        }
        QMessageBox::StandardButtons all;
        for (const auto& b : set)
            all |= b.button;
        if (help)
            all |= QMessageBox::Help;
        box.setStandardButtons(all);
        QPushButton* actionButton = action ? box.addButton(actionLabel, QMessageBox::ActionRole) : nullptr;
        const size_t def = static_cast<size_t>((buttons & 768) >> 8);
        if (def < set.size())
            box.setDefaultButton(set[def].button);
        // Escape answers the box's last button (Cancel or No), as users expect.
        box.setEscapeButton(set.back().button);
        box.widenForTitle(title);
        const ArrowWhileAsking arrow;
        auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
        // Help opens the topic, the action button runs its action, and the box asks again: it answers
        // only with one of its own buttons.
        for (;;) {
            if (help && clicked == QMessageBox::Help)
                (*help)();
            else if (actionButton && box.clickedButton() == actionButton)
                (*action)();
            else
                break;
            // The press left the focus on that button: the box asks again from its default, so that Enter
            // takes the default answer instead of running the same button once more.
            if (QPushButton* answer = box.defaultButton())
                answer->setFocus();
            clicked = static_cast<QMessageBox::StandardButton>(box.exec());
        }
        for (const auto& b : set)
            if (b.button == clicked)
                return b.answer;
        return set.back().answer;
    }
};

class WidgetFeedback : public UiFeedback
{
public:
    void beep() override { QApplication::beep(); }
    void setBusy(bool busy) override
    {
        if (busy && !m_busy)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else if (!busy && m_busy)
            QGuiApplication::restoreOverrideCursor();
        m_busy = busy;
    }

private:
    bool m_busy = false;
};

} // namespace

void installWidgetServices()
{
    services().messages = std::make_unique<BoxMessages>();
    services().feedback = std::make_unique<WidgetFeedback>();
}
