// HomePage.
#include "clinical_ui/homepage.h"

#include "app/errors.h"
#include "ui/qtdialogservice.h"
#include "ui/shellwindow.h"
#include "ui/uiresources.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace tenrod {

namespace {
// The label's right edge is at 16 + 345 = 361, inside the 373-pixel title image. Each label is
// white, right-aligned and word-wrapped, with a font of the given pixel size; condensed is used
// only for the large title.
QLabel* titleLabel(QWidget* parent, const char* name, int top, int height, int pixels, bool bold,
                   bool condensed = false)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(16, top, 345, height);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setWordWrap(true);
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    if (condensed)
        f.setStretch(QFont::Condensed);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(p);
    return label;
}
} // namespace

// The three labels stack inside the 152-pixel band without overlap. KORVALDEN covers 23 to 44, the
// title 44 to 106, and the subtitle 106 to 146.
HomePage::HomePage(QWidget* parent, const ApplicationVersionInfo& info)
    : ContentPage(QStringLiteral("FrmVevuContent"), parent)
{
    // Title band: colour value 12344355, a medium blue.
    PanTitle->setFixedHeight(152);
    QPalette tp = PanTitle->palette();
    tp.setColor(QPalette::Window, QColor(0x23, 0x5c, 0xbc));
    PanTitle->setPalette(tp);
    ImgTitle->setGeometry(0, 0, 373, 152);
    ImgTitle->setPixmap(svgPixmap(QStringLiteral(":/images/home-title.svg"), QSize(373, 152)));

    LblKorvalden = titleLabel(PanTitle, "LblKorvalden", 23, 21, 17, true);
    LblKorvalden->setText(QStringLiteral("KORVALDEN"));
    LblTitle = titleLabel(PanTitle, "LblTitle", 44, 62, 50, true, true);
    LblTitle->setText(titleText(info));
    LblTitleSub = titleLabel(PanTitle, "LblTitleSub", 106, 40, 12, false);
    // The subtitle defaults to the file description, and whatever text arrives is shown in upper
    // case.
    translate(QStringLiteral("LblTitleSub.Caption"), info.FileDescription,
              [this](const QString& t) { LblTitleSub->setText(t.toUpper()); });

    LblWarning = new QLabel(ScrollContent);
    LblWarning->setObjectName(QStringLiteral("LblWarning"));
    LblWarning->setWordWrap(true);
    LblWarning->setCursor(Qt::PointingHandCursor);
    LblWarning->setMaximumWidth(760);
    // Colour value 8400896, dark blue.
    LblWarning->setStyleSheet(QStringLiteral("#LblWarning { color: #003080; font-size: 14px; }"));
    // QLabel has no click signal, so this page filters the label's mouse events to turn a left
    // click into the help action.
    LblWarning->installEventFilter(this);
    translate(QStringLiteral("LblWarning.Caption"),
              QStringLiteral("WARNING : This software may contain confidential data. Access is "
                             "restricted to persons in charge of patient care. Be sure that "
                             "patients are aware of, and have agreed to this data collection."),
              [this](const QString& t) { LblWarning->setText(t); });
    // Inserting at index 0 makes the warning the first item in the scrolling content.
    ScrollLayout->insertWidget(0, LblWarning);

    ActShowHelp = createAction(QStringLiteral("ActShowHelp"),
                               QStringLiteral("Click here to display help online..."),
                               QStringLiteral("Help|Show the help."));
    onExecute(ActShowHelp, [this] { ActShowHelpExecute(); });
    // The help label mirrors the action's text. It is synced once now and again on every change of
    // the action, for example after a translation.
    auto syncHelpLabel = [this] { LblHelp->setText(ActShowHelp->text()); };
    connect(ActShowHelp, &QAction::changed, LblHelp, syncHelpLabel);
    syncHelpLabel();
    QFont bold = LblHelp->font();
    bold.setBold(true);
    LblHelp->setFont(bold);
    // The help image and label are hidden. The warning click is the visible route to help here.
    ImgHelp->hide();
    LblHelp->hide();
}

// For example, product "X" with version "2.31.4" gives "X  v2.3". The space plus " v" gives two
// spaces, and left(3) keeps "2.3".
QString HomePage::titleText(const ApplicationVersionInfo& info)
{
    return info.ProductName + u' ' + QStringLiteral(" v") + info.ProductVersion.left(3);
}

void HomePage::ActShowHelpExecute()
{
    // With a main window, its help action runs. Without one, openHelp is called directly.
    if (Shell())
        Shell()->ActHelpContents->trigger();
    else
        openHelp();
}

bool HomePage::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release on the warning label is taken. It is consumed by returning true,
    // and every other event goes to the base filter.
    if (watched == LblWarning && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        guarded([this] { ActShowHelpExecute(); });
        return true;
    }
    return ContentPage::eventFilter(watched, event);
}

} // namespace tenrod
