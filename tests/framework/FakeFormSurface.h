#pragma once

#include "framework/FormSurface.h"

#include <QHash>
#include <QMap>
#include <QStringList>
#include <memory>
#include <vector>

// A record window without widgets: plain controls with the properties the rules touch, and a toolbar
// that records the enabled state of every button and menu item it is given.
class FakeControl : public FormControl
{
public:
    FakeControl(QString name, int index, ControlKind kind)
        : m_name(std::move(name)), m_index(index), m_kind(kind)
    {
        // Only text boxes and combo boxes get a read-only property; every other kind reports none
        // from readOnly() and refuses setReadOnly.
        hasReadOnly = kind == ControlKind::TextBox || kind == ControlKind::ComboBox;
    }

    QString name() const override { return m_name; }
    int index() const override { return m_index; }
    ControlKind kind() const override { return m_kind; }

    std::optional<bool> readOnly() const override
    {
        // An empty optional tells the caller the control has no such property at all, which is not
        // the same as false.
        return hasReadOnly ? std::optional<bool>(isReadOnly) : std::nullopt;
    }
    bool setReadOnly(bool on) override
    {
        if (!hasReadOnly)
            return false;
        isReadOnly = on;
        return true;
    }
    bool setEnabled(bool on) override
    {
        enabled = on;
        return true;
    }
    std::optional<long> backColor() const override { return colour; }
    bool setBackColor(long bgr) override
    {
        colour = bgr;
        return true;
    }
    std::optional<bool> tabStop() const override { return tab; }
    bool setTabStop(bool on) override
    {
        tab = on;
        return true;
    }
    bool setMaxLength(int length) override
    {
        maxLength = length;
        return true;
    }
    bool setHelpContextId(int id) override
    {
        helpId = id;
        return true;
    }
    std::optional<QString> toolTip() const override { return tip; }
    bool setToolTip(const QString& t) override
    {
        tip = t;
        return true;
    }
    bool visible() const override { return isVisible; }
    QString text() const override { return value; }
    bool setText(const QString& t) override
    {
        value = t;
        return true;
    }
    int listIndex() const override { return index_; }
    bool setListIndex(int i) override
    {
        index_ = i;
        return true;
    }
    bool isChecked() const override { return checked; }
    bool setChecked(bool on) override
    {
        checked = on;
        return true;
    }
    bool setFocus() override
    {
        // Focus fails on a hidden or disabled control, and focusCount grows only on success, so a
        // test can tell whether focus landed.
        if (!isVisible || !enabled)
            return false;
        ++focusCount;
        return true;
    }

    bool hasReadOnly = false;
    bool isReadOnly = false;
    bool enabled = true;
    // Starts white; a test can set it to nullopt to model a control whose colour cannot be read.
    std::optional<long> colour = 0xFFFFFF;
    bool tab = true;
    int maxLength = 0;
    int helpId = 0;
    QString tip;
    bool isVisible = true;
    QString value;
    int index_ = -1;
    bool checked = false;
    int focusCount = 0;

private:
    QString m_name;
    int m_index;
    ControlKind m_kind;
};

class FakeFormSurface : public FormSurface
{
public:
    explicit FakeFormSurface(QString name = "frmTest") : m_name(std::move(name)) {}

    // The returned reference stays valid as more controls are added, because each control lives in
    // its own heap allocation held by the vector.
    FakeControl& add(const QString& name, ControlKind kind, int index = -1)
    {
        m_controls.push_back(std::make_unique<FakeControl>(name, index, kind));
        return *m_controls.back();
    }
    // Uses vector::at, so an index past the end throws std::out_of_range.
    FakeControl& at(int i) { return *m_controls.at(static_cast<size_t>(i)); }

    QString formName() const override { return m_name; }
    // The pointers are borrowed and remain valid only while this surface and its controls exist.
    QList<FormControl*> controls() override
    {
        QList<FormControl*> list;
        for (auto& c : m_controls)
            list.append(c.get());
        return list;
    }
    void setHelpContextId(int id) override { helpId = id; }
    void setButtonEnabled(const QString& key, bool on) override
    {
        // A key set twice keeps only its last state in buttons but appears twice in order.
        buttons[key] = on;
        order << key;
    }
    void setMenuEnabled(const QString& name, int index, bool on) override
    {
        // An indexed menu item is keyed as name_index, e.g. ("mnuFile", 2) becomes "mnuFile_2"; a
        // negative index keys by the bare name.
        menus[index >= 0 ? name + "_" + QString::number(index) : name] = on;
        order << (index >= 0 ? name + "_" + QString::number(index) : name);
    }
    // Only counts the passes; no events are processed.
    void processEvents() override { ++eventPasses; }

    int helpId = 0;
    QMap<QString, bool> buttons;
    QMap<QString, bool> menus;
    QStringList order;
    int eventPasses = 0;

private:
    QString m_name;
    std::vector<std::unique_ptr<FakeControl>> m_controls;
};
