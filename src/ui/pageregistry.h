// The registry of page form classes: a page action names its form class as a
// string, and the main window creates the form from that name.
#pragma once

#include <QString>
#include <functional>

class QWidget;
struct QMetaObject;

namespace tenrod {

class ChildForm;

struct PageClass
{
    QString name;
    const QMetaObject* meta = nullptr;
    std::function<ChildForm*(QWidget* parent)> create;
};

// Registers (or replaces) a class under its name.
void RegisterPageClass(const PageClass& pageClass);
void UnregisterPageClass(const QString& name);
// The registered class of that name, or nullptr.
const PageClass* FindPageClass(const QString& name);

// Registers T under its own class name; T needs Q_OBJECT so that the name and the
// "instance of this class or of a derived one" test are T's own.
// A class's name without its namespace ("PatientPage").
QString pageClassName(const QMetaObject& meta);

template <class T> void RegisterPageClass()
{
    RegisterPageClass(
        PageClass{pageClassName(T::staticMetaObject), &T::staticMetaObject,
                  [](QWidget* parent) -> ChildForm* { return T::template create<T>(parent); }});
}

} // namespace tenrod
