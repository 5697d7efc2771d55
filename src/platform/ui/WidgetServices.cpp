#include "platform/ui/WidgetServices.h"

#include "common/Services.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>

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

// A text taller or wider than the screen allows (an update site's instructions) shows in a scrolling
// view within the box, so the box and its buttons stay on the screen.
void fitToScreen(QMessageBox& box, const QString& text)
{
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!screen || !label || !grid)
        return;
    const QRect room = screen->availableGeometry();
    const QFontMetrics metrics(label->font());
    const QStringList lines = text.split('\n');
    int widest = 0;
    for (const QString& line : lines)
        widest = qMax(widest, metrics.horizontalAdvance(line));
    const int maxHeight = room.height() / 2;
    const int maxWidth = qMin(room.width() / 2, 640);
    const int height = metrics.lineSpacing() * int(lines.size());
    if (height <= maxHeight && widest <= maxWidth)
        return;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
    auto* view = new QPlainTextEdit(&box);
    view->setObjectName(QStringLiteral("boxText"));
    view->setReadOnly(true);
    view->setPlainText(text);
    view->setMinimumSize(qMin(widest + 40, maxWidth), qMin(height + 20, maxHeight));
    label->hide();
    grid->addWidget(view, row, column, rows, columns);
}

class BoxMessages : public MessageService
{
public:
    int msgBox(const QString& text, int buttons, const QString& title) override
    {
        return show(text, buttons, title, nullptr);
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
    // A window manager shortens a title that does not fit the box's title bar: the box is made at least
    // as wide as its title with room for the bar's icon and buttons.
    static void widenForTitle(QMessageBox& box, const QString& title)
    {
        auto* grid = qobject_cast<QGridLayout*>(box.layout());
        if (!grid)
            return;
        QFont bar = box.font();
        bar.setBold(true); // title bars commonly draw bold
        const int wanted = QFontMetrics(bar).horizontalAdvance(title) + kTitleBarRoom;
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                      0, 1, grid->columnCount());
    }
    static constexpr int kTitleBarRoom = 140;

    static int show(const QString& text, int buttons, const QString& title, const std::function<void()>* help)
    {
        QMessageBox box(QApplication::activeWindow());
        box.setWindowTitle(title);
        // The program breaks lines with CR, CR LF or LF; the box shows each as a line break.
        QString shown = text;
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // Texts from files and the network are shown as they are, never read as markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(shown);
        fitToScreen(box, shown);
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
        const size_t def = static_cast<size_t>((buttons & 768) >> 8);
        if (def < set.size())
            box.setDefaultButton(set[def].button);
        // Escape answers the box's last button (Cancel or No), as users expect.
        box.setEscapeButton(set.back().button);
        // After the icon and buttons: each of them lays the box out afresh.
        widenForTitle(box, title);
        const ArrowWhileAsking arrow;
        auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
        // Help opens the topic and asks again: the box answers only with one of its own buttons.
        while (help && clicked == QMessageBox::Help) {
            (*help)();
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
