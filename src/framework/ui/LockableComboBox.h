#pragma once

#include <QComboBox>

// A drop-down list that the field rules can lock: while read-only it shows its selection in the rules'
// colour but takes no mouse, wheel or key input (Tab and Enter still move on). Printable keys go to the
// program's type-ahead, Enter moves to the next control.
class LockableComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
    Q_PROPERTY(bool typeAhead READ typeAhead WRITE setTypeAhead)

public:
    explicit LockableComboBox(QWidget* parent = nullptr);

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on);
    bool typeAhead() const { return m_typeAhead; }
    void setTypeAhead(bool on) { m_typeAhead = on; }

    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_readOnly = false;
    bool m_typeAhead = true;
};
