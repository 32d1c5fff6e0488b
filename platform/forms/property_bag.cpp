#include "platform/forms/property_bag.h"

namespace forms {

PropertyBag::PropertyBag(std::initializer_list<QPair<QString, QVariant>> values)
{
    for (const auto& entry : values) {
        const qsizetype at = indexOf(entry.first);
        if (at >= 0) {
            m_values[at].second = entry.second;
        } else {
            m_values.append(entry);
        }
    }
}

qsizetype PropertyBag::indexOf(const QString& name) const
{
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        if (m_values[i].first.compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

QVariant PropertyBag::ReadProperty(const QString& Name, const QVariant& DefaultValue) const
{
    const qsizetype at = indexOf(Name);
    return at >= 0 ? m_values[at].second : DefaultValue;
}

void PropertyBag::WriteProperty(const QString& Name, const QVariant& Value,
                                const QVariant& DefaultValue)
{
    const qsizetype at = indexOf(Name);
    if (DefaultValue.isValid() && sameValue(Value, DefaultValue)) {
        if (at >= 0) {
            m_values.removeAt(at);
        }
        return;
    }
    if (at >= 0) {
        m_values[at].second = Value;
    } else {
        m_values.append({Name, Value});
    }
}

QStringList PropertyBag::names() const
{
    QStringList result;
    for (const auto& entry : m_values) {
        result.append(entry.first);
    }
    return result;
}

bool PropertyBag::contains(const QString& name) const
{
    return indexOf(name) >= 0;
}

QVariant PropertyBag::value(const QString& name) const
{
    return ReadProperty(name);
}

namespace {

bool isNumeric(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

double asNumber(const QVariant& v)
{
    // A truth value is -1 or 0 when it meets a number.
    if (v.metaType().id() == QMetaType::Bool) {
        return v.toBool() ? -1.0 : 0.0;
    }
    return v.toDouble();
}

} // namespace

bool PropertyBag::sameValue(const QVariant& a, const QVariant& b)
{
    if (isNumeric(a) && isNumeric(b)) {
        return asNumber(a) == asNumber(b);
    }
    if (a.metaType() == b.metaType()) {
        return a == b;
    }
    return a.toString() == b.toString();
}

} // namespace forms
