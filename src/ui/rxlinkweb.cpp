// TRxLinkWeb.
#include "ui/rxlinkweb.h"

#include <QDesktopServices>
#include <QUrl>

bool TRxLinkWeb::Open() const
{
    const QUrl url(Url);
    // An invalid or empty Url returns false without asking the desktop.
    return url.isValid() && !Url.isEmpty() && QDesktopServices::openUrl(url);
}
