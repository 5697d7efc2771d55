#pragma once

#include <QString>
#include <optional>

// Kinds of controls the field rules, validation and clearing tell apart.
enum class ControlKind {
    TextBox,
    ComboBox,
    ListBox,
    DriveListBox,
    CommandButton,
    CheckBox,
    OptionButton,
    Frame,
    TabControl,
    Other,
};

// One control of a record window as the framework sees it: its name (the array's name for an array
// member), its array index and the properties the rules touch. A setter returns false when the control
// has no such property, which the rules pass over. The windows' adapter lives in marvolan_ui; tests may
// supply plain ones.
class FormControl
{
public:
    virtual ~FormControl() = default;

    virtual QString name() const = 0;
    // Index in its control array; -1 when the control is not an array member.
    virtual int index() const = 0;
    virtual ControlKind kind() const = 0;

    virtual std::optional<bool> readOnly() const = 0;
    virtual bool setReadOnly(bool on) = 0;
    virtual bool setEnabled(bool on) = 0;
    // The back colour the rules painted last (0x00BBGGRR); none when the control takes no field colour.
    virtual std::optional<long> backColor() const = 0;
    virtual bool setBackColor(long bgr) = 0;
    virtual std::optional<bool> tabStop() const = 0;
    virtual bool setTabStop(bool on) = 0;
    virtual bool setMaxLength(int length) = 0;
    virtual bool setHelpContextId(int id) = 0;
    virtual std::optional<QString> toolTip() const = 0;
    virtual bool setToolTip(const QString& tip) = 0;
    // The control's own visibility (not whether its tab page or window happens to be on screen).
    virtual bool visible() const = 0;

    // Values: text of a text box, selection of a list, check state of a check box or option button.
    virtual QString text() const = 0;
    virtual bool setText(const QString& text) = 0;
    virtual int listIndex() const = 0;
    virtual bool setListIndex(int index) = 0;
    virtual bool isChecked() const = 0;
    virtual bool setChecked(bool on) = 0;
    // Moves the focus to the control; false when it cannot take the focus (hidden or disabled).
    virtual bool setFocus() = 0;
};
