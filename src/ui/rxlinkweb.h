// TRxLinkWeb: a web address opened in the desktop's default browser.
#pragma once

#include <QString>

class TRxLinkWeb
{
public:
    enum TBrowserState
    {
        gwMaximized,
        gwNormal
    };

    QString Url;
    QString EMail;
    QString EMailSubject;
    TBrowserState BrowserState = gwNormal;

    // Opens Url; false when no browser could be started. The desktop decides the
    // browser window's size, so BrowserState is carried only.
    bool Open() const;
};
