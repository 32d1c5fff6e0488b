// Stored properties of a composite control: name/value pairs read and written with a default. Names
// match without regard to case; a value equal to its default is not written.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>

namespace forms {

class PropertyBag
{
public:
    PropertyBag() = default;
    // A bag holding a stored layout's values, e.g. {{"caption", "Send Mail"}}.
    PropertyBag(std::initializer_list<QPair<QString, QVariant>> values);

    // The stored value, or DefaultValue when the name is missing.
    QVariant ReadProperty(const QString& Name, const QVariant& DefaultValue = QVariant()) const;
    // Stores Value unless it equals DefaultValue (a truth value equals -1 or 0 as a number).
    void WriteProperty(const QString& Name, const QVariant& Value,
                       const QVariant& DefaultValue = QVariant());

    // What the bag holds, in the order written.
    QStringList names() const;
    bool contains(const QString& name) const;
    QVariant value(const QString& name) const;
    int count() const { return int(m_values.size()); }

    // Whether two stored values count as equal (numbers and truth values by value).
    static bool sameValue(const QVariant& a, const QVariant& b);

private:
    qsizetype indexOf(const QString& name) const;

    QList<QPair<QString, QVariant>> m_values;
};

} // namespace forms
