// ContentPage.
#include "ui/contentpage.h"

#include "app/errors.h"
#include "ui/uiresources.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tenrod {

ContentPage::ContentPage(const QString& name, QWidget* parent) : Page(name, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The title band has a fixed height of 73 and a black background; ImgTitle is placed by
    // geometry rather than by a layout, so it stays at the left edge at 193 by 73.
    PanTitle = new QWidget(this);
    PanTitle->setObjectName(QStringLiteral("PanTitle"));
    PanTitle->setFixedHeight(73);
    PanTitle->setAutoFillBackground(true);
    QPalette tp = PanTitle->palette();
    tp.setColor(QPalette::Window, Qt::black);
    PanTitle->setPalette(tp);
    ImgTitle = new QLabel(PanTitle);
    ImgTitle->setObjectName(QStringLiteral("ImgTitle"));
    ImgTitle->setGeometry(0, 0, 193, 73);
    ImgTitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(PanTitle);

    // The stacked widget holds one sheet, Tab01, here; the content index chooses which sheet
    // shows.
    PageControl = new QStackedWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    Tab01 = new QWidget(PageControl);
    Tab01->setObjectName(QStringLiteral("Tab01"));
    auto* tabLayout = new QVBoxLayout(Tab01);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    ScrollBox = new QScrollArea(Tab01);
    ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
    ScrollBox->setFrameShape(QFrame::NoFrame);
    ScrollBox->setWidgetResizable(true);
    // The scroll content gets no parent until setWidget below hands it to the scroll area.
    ScrollContent = new QWidget;
    ScrollContent->setObjectName(QStringLiteral("ScrollContent"));
    ScrollContent->setAutoFillBackground(true);
    QPalette wp = ScrollContent->palette();
    wp.setColor(QPalette::Window, Qt::white);
    ScrollContent->setPalette(wp);
    ScrollLayout = new QVBoxLayout(ScrollContent);
    ScrollLayout->setContentsMargins(8, 12, 8, 8);
    // The stretch comes before the help row, so the help link is pushed to the bottom of the sheet
    // when the content above it is short.
    ScrollLayout->addStretch(1);

    auto* helpRow = new QHBoxLayout;
    helpRow->setSpacing(8);
    ImgHelp = new QLabel(ScrollContent);
    ImgHelp->setObjectName(QStringLiteral("ImgHelp"));
    ImgHelp->setPixmap(svgPixmap(QStringLiteral(":/images/help.svg"), QSize(16, 16)));
    ImgHelp->setFixedSize(16, 16);
    LblHelp = new QLabel(ScrollContent);
    LblHelp->setObjectName(QStringLiteral("LblHelp"));
    LblHelp->setCursor(Qt::PointingHandCursor);
    // Colour value 8397568 (dark blue), lighter under the mouse.
    LblHelp->setStyleSheet(QStringLiteral("#LblHelp { color: #002480; }"
                                          "#LblHelp:hover { color: #2a6db5; }"));
    // The label has no click signal, so this page watches its mouse events in eventFilter.
    LblHelp->installEventFilter(this);
    helpRow->addWidget(ImgHelp);
    helpRow->addWidget(LblHelp, 1);
    ScrollLayout->addLayout(helpRow);
    ScrollBox->setWidget(ScrollContent);
    tabLayout->addWidget(ScrollBox);
    PageControl->addWidget(Tab01);
    layout->addWidget(PageControl, 1);
}

bool ContentPage::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release on the help link counts as a click; it is consumed so the label
    // never sees it, and every other event goes on to Page.
    if (watched == LblHelp && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        guarded([this] { LblHelpClick(); });
        return true;
    }
    return Page::eventFilter(watched, event);
}

void ContentPage::SelectContent(int content)
{
    // Repeating the current index does nothing, so OnContentChange fires only on a change; from
    // the initial -1, selecting 0 always applies.
    if (content == m_content)
        return;
    m_content = content;
    applyContent();
}

void ContentPage::applyContent()
{
    // The callback runs before the sheet is switched.
    if (OnContentChange)
        OnContentChange(m_content);
    // An index outside the sheets, such as -1, or 3 with one sheet, hides the sheet area; the
    // title band shows only for index 0.
    const bool inRange = m_content >= 0 && m_content < PageControl->count();
    if (inRange)
        PageControl->setCurrentIndex(m_content);
    PageControl->setVisible(inRange);
    PanTitle->setVisible(m_content == 0);
}

} // namespace tenrod
