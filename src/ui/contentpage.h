// ContentPage: the page kind that shows fixed information rather than data: a
// title band and a set of content sheets, of which a content page action selects one.
#pragma once

#include "ui/page.h"

#include <functional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace tenrod {

class ContentPage : public Page
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmCOContent")
public:
    explicit ContentPage(QWidget* parent = nullptr)
        : ContentPage(QStringLiteral("FrmCOContent"), parent)
    {
    }

    // -1 after creation.
    int ContentIndex() const { return m_content; }
    // Stores and applies an index that differs from the current one.
    void SelectContent(int content) override;
    // Raised when a content index is applied (nothing attaches one in the clinical program).
    std::function<void(int)> OnContentChange;

    QWidget* PanTitle = nullptr;
    QLabel* ImgTitle = nullptr;
    QStackedWidget* PageControl = nullptr;
    QWidget* Tab01 = nullptr;
    QScrollArea* ScrollBox = nullptr;
    QWidget* ScrollContent = nullptr;
    QLabel* ImgHelp = nullptr;
    QLabel* LblHelp = nullptr;

protected:
    ContentPage(const QString& name, QWidget* parent);
    // Layout of the scroll box: the page's own content goes above the help link.
    QVBoxLayout* ScrollLayout = nullptr;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A click on the help link.
    virtual void LblHelpClick() {}

private:
    void applyContent();
    int m_content = -1;
};

} // namespace tenrod
