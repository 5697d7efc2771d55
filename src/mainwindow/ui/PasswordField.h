#pragma once

#include <QString>
#include <QVariant>
#include <optional>

class QLineEdit;
class Recordset;

// The masked password box of a user window over UserNames: a placeholder for a stored password, and only
// what the user typed written, hashed (StoredPassword).
class PasswordField
{
public:
    explicit PasswordField(QLineEdit* box = nullptr) : m_box(box) {}

    // Shows the column's stored value as the placeholder (or an empty box).
    void show(const QVariant& stored);
    // Works out what the save writes, before the save holds the database (hashing takes a moment). A new
    // row has nothing stored to keep.
    void prepare(bool newRow);
    // Writes the password into the row's buffer when the box was changed.
    void write(Recordset& rs) const;

private:
    QLineEdit* m_box;
    QString m_shown;
    std::optional<QVariant> m_toStore;
};
