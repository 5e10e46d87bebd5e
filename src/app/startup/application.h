// The application object: no exception may cross the event loop, so every event
// delivery is guarded and escaping errors go to the unhandled-error handlers.
#pragma once

#include <QApplication>

class TApplication : public QApplication
{
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
