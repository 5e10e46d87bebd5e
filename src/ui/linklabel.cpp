// LinkLabel.
#include "ui/linklabel.h"

#include <QDesktopServices>
#include <QUrl>

namespace tenrod {

// Opens Url in the default browser; false if empty, invalid or refused.
bool LinkLabel::Open() const
{
    const QUrl url(Url);
    return url.isValid() && !Url.isEmpty() && QDesktopServices::openUrl(url);
}

} // namespace tenrod
