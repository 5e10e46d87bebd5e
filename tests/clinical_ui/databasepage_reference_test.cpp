// The code-list page: list first, a form without a tab, one page re-pointed from
// list to list (caption, columns, editors), rows supplied as fixed keep "&Modify"
// and "&Delete" disabled, texts in both languages.
#include "clinical_ui/clinicalmainwindow.h"
#include "clinical_ui/codelistpage.h"
#include "data/datatest.h"
#include "ui/dataeditors.h"
#include "ui/pageregistry.h"

#include <QHeaderView>
#include <QLabel>
#include <QTabBar>

using namespace tenrod;
using namespace tenrod::test;

namespace {

// Fills TbReference with two professions and one location, then builds two lists for one page:
// professions from codeList, and locations by hand with its own alias, SQL and fields.
class ReferencePageTest : public DataTest
{
protected:
    ReferencePageTest() : page(Form::create<CodeListPage>())
    {
        // A fixed row is stored with FdbEditable and FdbDeletable both false; any other row gets
        // true in both.
        auto add = [this](const char* group, int value, const char* shortLabel, const char* label,
                          bool fixed) {
            engine().execute(S("INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, "
                               "FdsLookup, FdbEditable, FdbDeletable) VALUES (:g, :v, :s, :l, "
                               ":e, :d)"),
                             {{S("g"), S(group)},
                              {S("v"), value},
                              {S("s"), S(shortLabel)},
                              {S("l"), S(label)},
                              {S("e"), !fixed},
                              {S("d"), !fixed}});
        };
        // NURSE, the first profession by value, is fixed. That is why the page opens on a row
        // whose Modify and Delete actions are disabled, while FARMER is not fixed.
        add("KPRO", 1, "NURSE", "Nurse", true);
        add("KPRO", 2, "FARMER", "Farmer", false);
        add("KLOC", 7, "NORTH", "North district", false);
        professions = codeList("KPRO");
        // Every domain column except the key is made visible, which gives the eight captions
        // expected when the page shows professions.
        for (Field* f : professions->FieldList())
            if (auto* rx = dynamic_cast<IDomainField*>(f))
                rx->setColumnVisible(f->FieldName() != QLatin1String("FdxReference"));
        // This label becomes the page title.
        professions->setLabelEditPageList(S("Display or modify the list of the Professions"));

        // A second list: its own alias and SQL, and no short label.
        locations = newQuery("QrLocation", "SELECT * FROM TbReference WHERE FdsGroup=\"KLOC\" "
                                           "ORDER BY FdnValue");
        locations->setAlias(S("Location"));
        locations->setCategorie(S("KLOC"));
        // These point the page at the group column and at the per-row flags that allow editing and
        // deletion.
        locations->autoField().Categorie = S("FdsGroup");
        locations->autoField().RecordIsEditable = S("FdbEditable");
        locations->autoField().RecordIsDeletable = S("FdbDeletable");
        // Only FdnValue and FdsLookup are visible, so the location list shows just the Value and
        // Location captions.
        addField<DomainIntegerField>(*locations, "FdnValue", "Value", true)->setColumnVisible(true);
        addField<DomainStringField>(*locations, "FdsLookup", "Location", true)
            ->setColumnVisible(true);
        addField<DomainBooleanField>(*locations, "FdbEditable", "Editable", true, true);
        addField<DomainBooleanField>(*locations, "FdbDeletable", "Deletable", true, true);
    }

    // Returns the captions of the visible columns in the order they appear on screen: each visual
    // position is mapped to its logical index, hidden sections are skipped, and the caption is
    // read from the model.
    QStringList shownCaptions() const
    {
        QStringList out;
        QHeaderView* h = page->DbTree->header();
        for (int v = 0; v < h->count(); ++v)
            if (!h->isSectionHidden(h->logicalIndex(v)))
                out.append(page->DbTree->model()->column(h->logicalIndex(v))->caption);
        return out;
    }

    std::unique_ptr<CodeListPage> page;
    std::unique_ptr<SqlDataset> professions;
    std::unique_ptr<SqlDataset> locations;
};

} // namespace

TEST_F(ReferencePageTest, TheListShowsFirstAndTheFormHasNoTab)
{
    RegisterClinicalPageClasses();
    EXPECT_NE(FindPageClass(S("CodeListPage")), nullptr);

    page->SetPageDataset(professions.get());
    page->ActionsUpdate();
    // The page opens in list mode on the datasheet tab, and the form tab is hidden.
    EXPECT_EQ(page->viewMode(), DatabasePage::ViewMode::List);
    EXPECT_EQ(page->PageControl->currentPage(), page->TabDatasheet);
    EXPECT_FALSE(page->PageControl->isTabVisible(page->TabDatamaster));
    EXPECT_TRUE(page->ActViewForm->isEnabled());
    EXPECT_EQ(page->PageTitle(), "Display or modify the list of the Professions");

    // The form is reached only through ActViewForm, because its tab bar is hidden.
    page->ActViewForm->trigger();
    EXPECT_EQ(page->PageControl->currentPage(), page->TabDatamaster);
    EXPECT_TRUE(page->PageControl->tabBar()->isHidden()) << "no tab leads to the form";
    EXPECT_EQ(page->LblValue->text(), "&Code :");
    EXPECT_EQ(page->LblLookupShort->text(), "&Lookup Short :");
    EXPECT_EQ(page->LblLookup->text(), "L&ookup :");
    EXPECT_EQ(page->EdtLookup->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    // The current record is the first row, NURSE, whose value is 1.
    EXPECT_EQ(page->EdtLookupShort->text(), "NURSE");
    EXPECT_EQ(page->EdtCalcValue->text(), "1");
}

TEST_F(ReferencePageTest, RepointingTheSamePageChangesCaptionColumnsAndFields)
{
    page->SetPageDataset(professions.get());
    EXPECT_EQ(page->windowTitle(), "Form - Profession");
    EXPECT_EQ(shownCaptions(), QStringList({"Categorie", "Value", "Lookup Short", "Lookup",
                                            "Editable", "Deletable", "Created", "Modified"}));
    EXPECT_EQ(page->EdtLookup->text(), "Nurse");
    // The Lookup column of professions is hidden; the test checks at the end that it is still
    // hidden after the page has shown locations.
    const int lookup =
        page->DbTree->model()->columnOfField(professions->FieldByName(S("FdsLookup")));
    page->DbTree->setColumnShown(lookup, false);

    page->SetPageDataset(locations.get());
    EXPECT_EQ(page->windowTitle(), "Form - Location");
    EXPECT_EQ(shownCaptions(), QStringList({"Value", "Location"}));
    EXPECT_EQ(page->EdtLookup->text(), "North district");
    // The location list has no FdsLookupShort field, so this editor is left blank.
    EXPECT_EQ(page->EdtLookupShort->text(), "") << "this list has no short label";
    // SqlTail holds the ORDER BY clause of the location query's SQL.
    EXPECT_EQ(page->SqlTail, "ORDER BY FdnValue");

    page->SetPageDataset(professions.get());
    EXPECT_FALSE(shownCaptions().contains("Lookup")) << "the hidden column stays hidden";
    EXPECT_EQ(page->EdtLookup->text(), "Nurse");
}

TEST_F(ReferencePageTest, FixedRowsCannotBeModifiedOrDeleted)
{
    // On the fixed NURSE row, Modify and Delete are disabled, but Insert stays enabled.
    page->SetPageDataset(professions.get());
    page->ActionsUpdate();
    ASSERT_EQ(professions->FieldByName(S("FdsLookup"))->AsString(), "Nurse");
    EXPECT_FALSE(page->ActDataSetEdit->isEnabled());
    EXPECT_FALSE(page->ActDataSetEditForm->isEnabled());
    EXPECT_FALSE(page->ActDataSetDelete->isEnabled());
    EXPECT_TRUE(page->ActDataSetInsert->isEnabled());

    // ActionsUpdate must run again after moving to FARMER, otherwise the actions keep the state of
    // the previous row.
    professions->Next();
    page->ActionsUpdate();
    EXPECT_TRUE(page->ActDataSetEdit->isEnabled());
    EXPECT_TRUE(page->ActDataSetDelete->isEnabled());
}

TEST_F(ReferencePageTest, EveryTextOfThePageHasBothLanguages)
{
    // Two checks: no text is missing a translation, and every key the page uses has a non-empty
    // French entry.
    EXPECT_TRUE(page->missingTranslations().isEmpty())
        << qPrintable(page->missingTranslations().join(", "));
    for (const QString& key : page->translationKeys()) {
        const auto t = TranslationStore::instance().entry(key);
        ASSERT_TRUE(t.has_value()) << qPrintable(key);
        EXPECT_FALSE(t->french.isEmpty()) << qPrintable(key);
    }
}
