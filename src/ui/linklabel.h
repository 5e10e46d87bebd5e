// LinkLabel: a web address opened in the desktop's default browser.
#pragma once

#include <QString>

namespace tenrod {

class LinkLabel
{
public:
    enum class BrowserState
    {
        Maximized,
        Normal
    };

    QString Url;
    QString EMail;
    QString EMailSubject;
    BrowserState browserState = BrowserState::Normal;

    // Opens Url; false when no browser could be started. The desktop decides the
    // browser window's size, so BrowserState is carried only.
    bool Open() const;
};

} // namespace tenrod
