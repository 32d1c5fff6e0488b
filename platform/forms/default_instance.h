// The single instance of a form class, created on first use and again after it was unloaded, so
// that `formAbout->Show()` loads and shows a fresh window each time the last one was closed.
#pragma once

#include "platform/forms/form.h"

#include <QPointer>

namespace forms {

template <typename T>
class DefaultInstance
{
public:
    T* get()
    {
        if (m_form.isNull() || m_form->isUnloaded()) {
            m_form = new T;
        }
        return m_form.data();
    }
    T* operator->() { return get(); }
    T& operator*() { return *get(); }

    // Whether a live, not unloaded instance exists (without creating one).
    bool exists() const { return !m_form.isNull() && !m_form->isUnloaded(); }

private:
    QPointer<T> m_form;
};

} // namespace forms
