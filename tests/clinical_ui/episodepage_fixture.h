// Shared fixture of the tuberculosis and PMTCT page tests: the real data module on a
// new database file with a few patients written by SQL (new patients would ask for
// their identification again), a scripted dialog service, and helpers that act on
// the page's widgets the way a user does.
#pragma once

#include "app/dialogs.h"
#include "app/messages.h"
#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "support/testenv.h"
#include "ui/codecombobox.h"
#include "ui/databasepage.h"
#include "ui/dataeditors.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QtTest/QTest>

using namespace tenrod;

namespace tenrod::test {

class EpisodePageTest : public ::testing::Test
{
protected:
    EpisodePageTest()
    {
        translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
        // Building a new file is slow; each test starts from a copy of one built once.
        static QString built;
        if (built.isEmpty()) {
            const QString path = freshFolder("episode-template") + "/template.tenrod";
            if (data.DAODatabase()->CreateDatabaseFile(path))
                built = path;
            data.DAODatabase()->setConnected(false);
        }
        const QString path = freshFolder() + "/site.tenrod";
        created = !built.isEmpty() && QFile::copy(built, path) &&
                  data.DAODatabase()->OpenPath(path) && data.DAODatabase()->Connected();
    }

    void SetUp() override
    {
        ASSERT_TRUE(created) << qPrintable(messageTexts().join("\n"));
        ASSERT_TRUE(data.DAODatabase()->Connected()) << qPrintable(messageTexts().join("\n"));
    }

    EngineDatabase& engine() { return *data.DAODatabase()->EngineDatabase(); }

    qint64 addPatient(const QString& id, const QString& other, int gender = 1)
    {
        engine().execute("INSERT INTO TbPatient (FdsId, FdsIdOther, FdnGender) "
                         "VALUES (:id, :other, :g)",
                         {{"id", id}, {"other", other}, {"g", gender}});
        return engine().lastInsertId();
    }

    // The key of the code `value` of a group of the code lists.
    qint64 codeKey(const QString& group, int value)
    {
        EngineStatement st = engine().prepare(
            "SELECT FdxReference FROM TbReference WHERE FdsGroup = :g AND FdnValue = :v");
        st.bind("g", group);
        st.bind("v", value);
        return st.next() ? st.value(0).toLongLong() : -1;
    }

    QVariant scalar(const QString& sql, const EngineParams& params = {})
    {
        EngineStatement st = engine().prepare(sql);
        for (const auto& [name, value] : params)
            st.bind(name, value);
        return st.next() ? st.value(0) : QVariant();
    }

    // Chooses, as a user does, the entry of a drop-down whose data is `value`
    // (a code of an image combo, a key of a lookup list).
    static void pick(QComboBox* combo, const QVariant& value, int role = Qt::UserRole)
    {
        if (auto* lookup = dynamic_cast<LookupComboBox*>(combo))
            lookup->RefreshList();
        const int index = combo->findData(value, role);
        ASSERT_GE(index, 0) << qPrintable(combo->objectName()) << " has no "
                            << qPrintable(value.toString());
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // Types a date into a date editor and leaves it with Enter.
    static void typeDate(QLineEdit* editor, const QString& text)
    {
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // Clicks the radio button of the option group's choice `caption`.
    static void choose(OptionGroup* group, const QString& caption)
    {
        for (QAbstractButton* b : group->findChildren<QAbstractButton*>())
            if (b->text() == caption) {
                b->click();
                return;
            }
        ADD_FAILURE() << qPrintable(group->objectName()) << " has no choice "
                      << qPrintable(caption);
    }

    static QStringList itemTexts(const QComboBox* combo)
    {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }

    // Runs a record action of the page as its button does (after the idle update).
    static void run(DatabasePage* page, QAction* action)
    {
        page->ActionsUpdate();
        ASSERT_TRUE(action->isEnabled()) << qPrintable(action->objectName());
        action->trigger();
    }

    QStringList messageTexts() const
    {
        QStringList out;
        for (const auto& m : dialogs.messages)
            out << m.text;
        return out;
    }

    ScriptedDialogService dialogs;
    LanguageModule translateRoot;
    ClinicalDataModule data;
    bool created = false;
};

} // namespace tenrod::test
