#pragma once

#include "framework/FormControl.h"

#include <QPointer>
#include <QWidget>

// A window's widget as a FormControl: the name and array index come from its objectName ("name_N"),
// the kind from its class (or a "controlKind" property naming one). The back colour the rules paint is
// remembered on the widget, so that validation reads exactly what the rules set.
class WidgetControl : public FormControl
{
public:
    explicit WidgetControl(QWidget* widget);

    QWidget* widget() const { return m_widget; }
    static ControlKind kindOf(const QWidget* widget);
    // Splits "name_N" into name and N; index -1 when the name has no array suffix.
    static void splitName(const QString& objectName, QString* name, int* index);

    QString name() const override { return m_name; }
    int index() const override { return m_index; }
    ControlKind kind() const override { return m_kind; }

    std::optional<bool> readOnly() const override;
    bool setReadOnly(bool on) override;
    bool setEnabled(bool on) override;
    std::optional<long> backColor() const override;
    bool setBackColor(long bgr) override;
    std::optional<bool> tabStop() const override;
    bool setTabStop(bool on) override;
    bool setMaxLength(int length) override;
    bool setHelpContextId(int id) override;
    std::optional<QString> toolTip() const override;
    bool setToolTip(const QString& tip) override;
    bool visible() const override;
    QString text() const override;
    bool setText(const QString& text) override;
    int listIndex() const override;
    bool setListIndex(int index) override;
    bool isChecked() const override;
    bool setChecked(bool on) override;
    bool setFocus() override;

private:
    QPointer<QWidget> m_widget;
    QString m_name;
    int m_index = -1;
    ControlKind m_kind = ControlKind::Other;
};
