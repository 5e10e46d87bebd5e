// CodeListPage: the code-list page's form and its list-first start.
#include "clinical_ui/codelistpage.h"

#include "ui/dataeditors.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tenrod {

// The form is built on PanEditDatamaster and bound to DataSource, both provided by DatabasePage;
// the text key passed up matches the class's TextKey.
CodeListPage::CodeListPage(QWidget* parent)
    : DatabasePage(QStringLiteral("FrmVevuDatabaseReference"), parent)
{
    // Section "Reference": the code and its two labels.
    auto* layout = new QVBoxLayout(PanEditDatamaster);
    layout->setContentsMargins(24, 18, 24, 18);
    // Never smaller than the editors need: the scroll box scrolls instead of squeezing them.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setSpacing(10);
    LblReference = new QLabel(PanEditDatamaster);
    LblReference->setObjectName(QStringLiteral("LblReference"));
    LblReference->setStyleSheet(
        QStringLiteral("color: #1d4f91; font-size: 15px; font-weight: bold;"));
    // translate passes the text for this key, with "Reference" as its default, to the callback
    // that sets the heading.
    translate(QStringLiteral("LblReference.Caption"), QStringLiteral("Reference"),
              [this](const QString& t) { LblReference->setText(t); });
    layout->addWidget(LblReference);
    auto* line = new QFrame(PanEditDatamaster);
    line->setObjectName(QStringLiteral("LineReference"));
    line->setFixedHeight(2);
    line->setStyleSheet(QStringLiteral("background: #2a6db5;"));
    layout->addWidget(line);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    // Only the editor column stretches, so the captions in column 0 keep their width.
    grid->setColumnStretch(1, 1);
    // Makes a right-aligned caption in column 0 of `row`, keyed as the name plus ".Caption"; the
    // buddy lets the caption's & shortcut, such as the one before C in "&Code :", move focus to
    // `editor`.
    auto label = [this, grid](const char* name, const QString& caption, int row, QWidget* editor) {
        auto* l = new QLabel(PanEditDatamaster);
        l->setObjectName(QString::fromLatin1(name));
        translate(QString::fromLatin1(name) + QStringLiteral(".Caption"), caption,
                  [l](const QString& t) { l->setText(t); });
        l->setBuddy(editor);
        grid->addWidget(l, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };

    EdtCalcValue = new CalcEdit(PanEditDatamaster);
    EdtCalcValue->setObjectName(QStringLiteral("EdtCalcValue"));
    EdtCalcValue->setFixedWidth(110);
    EdtLookupShort = new DataEdit(PanEditDatamaster);
    EdtLookupShort->setObjectName(QStringLiteral("EdtLookupShort"));
    EdtLookupShort->setAlignment(Qt::AlignCenter);
    EdtLookupShort->setFixedWidth(180);
    EdtLookup = new DataEdit(PanEditDatamaster);
    EdtLookup->setObjectName(QStringLiteral("EdtLookup"));
    EdtLookup->setAlignment(Qt::AlignCenter);
    EdtLookup->setMinimumWidth(300);

    LblValue = label("LblValue", QStringLiteral("&Code :"), 0, EdtCalcValue);
    LblLookupShort = label("LblLookupShort", QStringLiteral("&Lookup Short :"), 1, EdtLookupShort);
    LblLookup = label("LblLookup", QStringLiteral("L&ookup :"), 2, EdtLookup);
    grid->addWidget(EdtCalcValue, 0, 1, Qt::AlignLeft);
    grid->addWidget(EdtLookupShort, 1, 1, Qt::AlignLeft);
    // The long label widens with the page.
    grid->addWidget(EdtLookup, 2, 1);
    layout->addLayout(grid);
    // The stretch under the grid keeps the section at the top when the panel is taller than the
    // form.
    layout->addStretch(1);

    // Each editor gets the page's DataSource and the field it shows: the code in FdnValue, the
    // short and long labels in FdsLookupShort and FdsLookup.
    const std::pair<DataControl*, const char*> bindings[] = {
        {EdtCalcValue, "FdnValue"}, {EdtLookupShort, "FdsLookupShort"}, {EdtLookup, "FdsLookup"}};
    for (const auto& [editor, field] : bindings) {
        editor->setDataSource(DataSource);
        editor->setDataField(QString::fromLatin1(field));
    }

    // The list shows first; the form is reached without a tab.
    PageControl->setTabVisible(TabDatamaster, false);
    // The data sheet is made current and the view set to the list, so the page opens on the list
    // while the form's tab stays hidden.
    PageControl->setCurrentPage(TabDatasheet);
    SetViewMode(ViewMode::List);
}

} // namespace tenrod
