// Every page and dialog laid out in both languages at 1024x768 and 1280x800: no visible
// label or button narrower than its text, no two visible sibling widgets on top of each
// other, no editor shorter than a line of text, and no accelerator letter used twice on
// one form (Alt+letter would go to either field in turn).
#include "clinical_ui/clinicalmainwindow.h"
#include "clinical_ui/identificationdialog.h"

#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "data/filtermodel.h"
#include "language/languagemodule.h"
#include "support/testenv.h"
#include "tools/cohort.h"
#include "ui/aboutdialog.h"
#include "ui/action.h"
#include "ui/databasepage.h"
#include "ui/filterbox.h"
#include "ui/tabcontrol.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

#include <memory>

using namespace tenrod;

namespace {

// Converts a UTF-8 C string to a QString; every fault text is built through it so non-ASCII
// literals keep their characters.
QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// Builds the name shown in a fault line: the object name, or the class name when the widget has
// none, then up to the first 40 characters of a label's or button's text in quotes, e.g. QLabel
// "Date of birth".
QString nameOf(const QWidget* w)
{
    QString n = w->objectName();
    if (n.isEmpty())
        n = QString::fromLatin1(w->metaObject()->className());
    if (const auto* l = qobject_cast<const QLabel*>(w))
        n += S(" \"") + l->text().left(40) + u'"';
    else if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        n += S(" \"") + b->text().left(40) + u'"';
    return n;
}

// Inside item views, status bars and menus, texts are elided or scrolled on purpose.
bool checked(const QWidget* w)
{
    // Walks every ancestor, not only the direct parent, so a widget anywhere below one of these
    // containers is skipped, e.g. the line edit inside a spin box or combo box.
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(p) || qobject_cast<const QStatusBar*>(p) ||
            qobject_cast<const QMenuBar*>(p) || qobject_cast<const QComboBox*>(p) ||
            qobject_cast<const QAbstractSpinBox*>(p))
            return false;
    return true;
}

// Returns the upper-cased letter after the first single '&', treating "&&" as a literal ampersand:
// "Save && &Close" skips the pair and gives 'C'. No '&', or a lone '&' at the end, gives a null
// QChar.
QChar accelerator(const QString& text)
{
    // The bound stops one short of the end so text[i + 1] is always in range.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return text[i + 1].toUpper();
    }
    return QChar();
}

// The faults of the visible widgets under `root`, each named.
QStringList layoutFaults(QWidget* root)
{
    QStringList faults;
    // findChildren is recursive, so one pass covers the whole tree under root; the accelerator map
    // is shared by that whole tree, so two buddy labels anywhere on one form clash.
    const QList<QWidget*> all = root->findChildren<QWidget*>();
    QHash<QChar, QString> accelerators;
    for (QWidget* w : all) {
        // Visibility is judged relative to root, so widgets on a hidden tab page are skipped even
        // while root is shown; separate windows such as popups are left out here.
        if (!w->isVisibleTo(root) || w->isWindow() || !checked(w))
            continue;
        const QSize size = w->size();
        if (const auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
            // A word-wrapping label may be narrower than its one-line hint, so only its height is
            // compared with what its current width needs.
            if (l->wordWrap()) {
                if (l->hasHeightForWidth() && size.height() + 1 < l->heightForWidth(size.width()))
                    faults << S("cut (height): ") + nameOf(w);
            } else if (size.width() + 1 < l->sizeHint().width()) {
                faults << S("cut: ") + nameOf(w) +
                              S(" %1 < %2").arg(size.width()).arg(l->sizeHint().width());
            }
            // Only labels with a buddy hand Alt+letter to a field, so only they take part in the
            // duplicate check; buttons' ampersands are not counted.
            if (l->buddy()) {
                const QChar a = accelerator(l->text());
                if (!a.isNull()) {
                    // The first widget to claim a letter is kept in the map, and each later one is
                    // reported beside it.
                    if (accelerators.contains(a))
                        faults << S("accelerator %1 twice: ").arg(a) + accelerators[a] + S(", ") +
                                      nameOf(w);
                    else
                        accelerators.insert(a, nameOf(w));
                }
            }
        } else if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
            if (size.width() + 1 < b->sizeHint().width())
                faults << S("cut: ") + nameOf(w) +
                              S(" %1 < %2").arg(size.width()).arg(b->sizeHint().width());
        } else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                   qobject_cast<QComboBox*>(w)) {
            // No tolerance here: an editor one pixel shorter than its minimum size hint is a
            // fault.
            if (size.height() < w->minimumSizeHint().height())
                faults << S("too short: ") + nameOf(w) +
                              S(" %1 < %2").arg(size.height()).arg(w->minimumSizeHint().height());
        } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
            // Each tab is measured against the bare advance of its text in the bar's font, so
            // padding and icons are not required to fit.
            const QFontMetrics fm(bar->font());
            for (int i = 0; i < bar->count(); ++i)
                if (bar->tabRect(i).width() < fm.horizontalAdvance(bar->tabText(i)))
                    faults << S("cut tab: ") + bar->tabText(i);
        }
    }
    // Siblings on top of each other (borders may touch).
    for (QWidget* parent : QList<QWidget*>{root} + all) {
        // Scroll areas are skipped: their direct children are the viewport and bars that Qt places
        // inside the same frame.
        if (!parent->isVisibleTo(root) || !checked(parent) ||
            qobject_cast<QAbstractScrollArea*>(parent))
            continue;
        QList<QWidget*> children;
        for (QWidget* c : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // A picture without text is a background other widgets may lie on.
            const auto* picture = qobject_cast<QLabel*>(c);
            if (picture && picture->text().isEmpty() && !picture->pixmap().isNull())
                continue;
            // Scroll bars are left out under every parent, since they lie over the content they
            // scroll.
            if (c->isVisibleTo(root) && !c->isWindow() && !qobject_cast<QScrollBar*>(c))
                children << c;
        }
        // Each unordered pair is compared once: n children give n(n-1)/2 comparisons.
        for (int i = 0; i < children.size(); ++i)
            for (int j = i + 1; j < children.size(); ++j) {
                const QRect overlap = children[i]->geometry().intersected(children[j]->geometry());
                // Both sides of the intersection must exceed 2 px: touching borders or a 2 px
                // overlap pass, a 3x3 overlap fails.
                if (overlap.width() > 2 && overlap.height() > 2)
                    faults << S("overlap: ") + nameOf(children[i]) + S(" / ") + nameOf(children[j]);
            }
    }
    return faults;
}

// The suite builds one cohort file once; each test then points the shared database at it and
// TearDown restores the path it found, so other suites are unaffected.
class LayoutTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // These modules are local: they exist only to write the file, and the connection is closed
        // before they go out of scope.
        LanguageModule root;
        ClinicalDataModule data;
        cohortPath = test::freshFolder(S("layout")) + S("/cohort.tenrod");
        demo::createCohortFile(data, cohortPath,
                               {.patients = 20, .seed = 5, .visitsPerPatient = 4});
        data.DAODatabase()->setConnected(false);
    }

    void SetUp() override
    {
        // Saved so TearDown can put the database back on the path it had before this test.
        previousPath = data.DAODatabase()->Path();
        data.DAODatabase()->setPath(cohortPath);
        data.DAODatabase()->setConnected(true);
        ASSERT_TRUE(data.DAODatabase()->Connected());
    }
    void TearDown() override
    {
        // Back to English first, so the next test starts in English whatever setting the last loop
        // left; then objects queued for deferred deletion are destroyed before the database is
        // closed.
        translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        data.DAODatabase()->setConnected(false);
        data.DAODatabase()->setPath(previousPath);
    }

    static void settle()
    {
        // Repeated so that events posted while the previous round was handled, such as a relayout
        // after a text change, are handled too.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    ScriptedDialogService dialogs;
    LanguageModule translateRoot;
    ClinicalDataModule data;
    QString previousPath;
    // Shared by every test in the suite; set once in SetUpTestSuite.
    static inline QString cohortPath;
};

struct Setting
{
    Language language;
    QSize size;
};

// Each language at both sizes, the smaller size first.
const QList<Setting> kSettings = {{Language::English, {1024, 768}},
                                  {Language::English, {1280, 800}},
                                  {Language::French, {1024, 768}},
                                  {Language::French, {1280, 800}}};

std::string settingName(const Setting& s)
{
    return (s.language == Language::French ? "French " : "English ") +
           std::to_string(s.size.width()) + "x" + std::to_string(s.size.height());
}

} // namespace

// Each page, each of its tabs, in each setting; the language is switched while the window
// runs, as a user does, so that the layouts must follow the new texts.
TEST_F(LayoutTest, EveryPageFitsInBothLanguagesAndBothSizes)
{
    std::unique_ptr<ClinicalMainWindow> window(Form::create<ClinicalMainWindow>());
    window->show();
    window->FormActivate();
    settle();
    const QList<PageAction*> pages = window->findChildren<PageAction*>();
    // More than ten pages is required so a window that built no pages cannot pass with nothing
    // checked.
    ASSERT_GT(pages.size(), 10);
    QStringList faults;
    for (const Setting& setting : kSettings) {
        translateRoot.LangDispatcher()->setActiveLanguage(setting.language);
        window->resize(setting.size);
        settle();
        for (PageAction* action : pages) {
            // Actions without a form, such as separators, open no page.
            if (action->PageForm.isEmpty())
                continue;
            window->SelectPage(action);
            settle();
            QWidget* page = window->ActivePage();
            if (!page)
                continue;
            const QString where =
                QString::fromStdString(settingName(setting)) + u' ' + page->objectName();
            // The whole window is checked, not only the page, so the header, tree and status bar
            // are checked again on every page and tab.
            auto check = [&](const QString& tab) {
                settle();
                for (const QString& f : layoutFaults(window.get()))
                    faults << where + tab + S(": ") + f;
            };
            auto* dataPage = qobject_cast<DatabasePage*>(page);
            if (!dataPage) {
                check(QString());
                continue;
            }
            QTabBar* tabs = dataPage->PageControl->tabBar();
            // std::max(1, ...) makes a page with no tabs still get one check; tabText of a missing
            // index is empty, so its label is " []".
            for (int t = 0; t < std::max(1, tabs->count()); ++t) {
                if (t < tabs->count())
                    tabs->setCurrentIndex(t);
                check(S(" [") + tabs->tabText(t) + u']');
            }
        }
    }
    // Identical lines, e.g. two unnamed widgets of one class and text in the same check, are
    // counted once.
    faults.removeDuplicates();
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n"
                                  << faults.join(u'\n').toStdString();
}

// Dialogs are created afresh in each language, so they are checked as built in that language
// rather than switched while open.
TEST_F(LayoutTest, DialogsFitInBothLanguages)
{
    QStringList faults;
    for (Language language : {Language::English, Language::French}) {
        translateRoot.LangDispatcher()->setActiveLanguage(language);
        const QString where = language == Language::French ? S("French ") : S("English ");
        std::unique_ptr<AboutDialog> about(Form::create<AboutDialog>());
        std::unique_ptr<IdentificationDialog> nid(Form::create<IdentificationDialog>());
        FilterModel filter;
        FilterMemoryDialog save(&filter, true);
        FilterMemoryDialog load(&filter, false);
        // Each dialog is its own root, so its accelerators and overlaps are checked apart from the
        // others; it is hidden before the next is shown.
        for (QWidget* dialog : QList<QWidget*>{about.get(), nid.get(), &save, &load}) {
            dialog->show();
            settle();
            for (const QString& f : layoutFaults(dialog))
                faults << where + dialog->objectName() + S(": ") + f;
            dialog->hide();
        }
    }
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}
