// The unhandled-error handler every root form installs: the error's message, two
// line breaks and SErrorUnknow as an error with Yes and No; Yes closes the form.
#pragma once

#include <QPointer>
#include <QWidget>

namespace tenrod {

class FormErrorHandler
{
public:
    explicit FormErrorHandler(QWidget* form);
    ~FormErrorHandler();
    FormErrorHandler(const FormErrorHandler&) = delete;
    FormErrorHandler& operator=(const FormErrorHandler&) = delete;

private:
    QPointer<QWidget> m_form;
    int m_id = 0;
};

} // namespace tenrod
