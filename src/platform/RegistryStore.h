#pragma once

#include <QString>
#include <QVariant>
#include <memory>

class QSettings;

// Stand-in for the registry: one INI file per root key under the user's config folder
// (<config>/Marvolan/registry/<ROOT>.ini). Key paths keep the registry's "\" form; a value keeps its type
// (1 text, 2 text with environment variables, 4 double word).
class RegistryStore
{
public:
    enum Root : quint32 {
        ClassesRoot = 0x80000000u,
        CurrentUser = 0x80000001u,
        LocalMachine = 0x80000002u,
        Users = 0x80000003u,
    };
    enum Type { TypeNone = 0, TypeText = 1, TypeExpandText = 2, TypeDword = 4 };

    struct Value
    {
        int type = TypeNone;
        QString text; // types 1 and 2
        quint32 dword = 0;
    };

    // Null when the root is unknown.
    static std::unique_ptr<RegistryStore> open(quint32 root);

    ~RegistryStore();

    bool keyExists(const QString& keyPath) const;
    // Creates the key (an empty key is kept as a marker entry).
    bool createKey(const QString& keyPath);
    bool query(const QString& keyPath, const QString& valueName, Value* out) const;
    bool set(const QString& keyPath, const QString& valueName, const Value& value);

    // The INI file behind a root (for tests and the settings folder).
    static QString fileFor(quint32 root);

private:
    explicit RegistryStore(const QString& file);
    static QString group(const QString& keyPath);
    static QString entry(const QString& valueName);
    std::unique_ptr<QSettings> m_settings;
};
