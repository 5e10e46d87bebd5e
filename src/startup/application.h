// The application object: no exception may cross the event loop, so every event
// delivery is guarded and escaping errors go to the unhandled-error handlers.
#pragma once

#include <QApplication>

namespace tenrod {

class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace tenrod
