// Shared set-up of the patient and follow-up page tests: a new database file behind the
// real data module, scripted message boxes and identification confirmation, and the
// gestures a user makes on the form's editors and detail grids.
#pragma once

#include "app/dialogs.h"
#include "app/messages.h"
#include "app/paths.h"
#include "app/userstore.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/nidconfirmation.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "support/testenv.h"
#include "ui/dataeditors.h"
#include "ui/datagridmodel.h"
#include "ui/detailframe.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTest>

using namespace tenrod;

namespace tenrod::test {

inline QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// Answers the identification question with the texts queued, in order; nothing
// queued answers as a cancel.
class ScriptedNid : public INidConfirmation
{
public:
    ScriptedNid() : m_previous(setNidConfirmation(this)) {}
    ~ScriptedNid() override { setNidConfirmation(m_previous); }
    std::optional<QString> askIdentification(NidMode mode) override
    {
        modes.append(mode);
        if (typed.isEmpty())
            return std::nullopt;
        return typed.takeFirst();
    }
    QStringList typed;
    QList<NidMode> modes;

private:
    INidConfirmation* m_previous;
};

class ClinicalPageTest : public ::testing::Test
{
protected:
    ClinicalPageTest()
    {
        // Creating the file records it as the active database in the per-user store:
        // the store is put back afterwards, so later tests start without a database.
        QFile store(userStoreFile());
        m_storeExisted = store.open(QIODevice::ReadOnly);
        if (m_storeExisted)
            m_store = store.readAll();
        translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
        const bool created =
            data.DAODatabase()->CreateDatabaseFile(freshFolder() + S("/pages.tenrod"));
        EXPECT_TRUE(created);
        db = data.DAODatabase()->EngineDatabase();
        dialogs.clear();
    }

    ~ClinicalPageTest() override
    {
        data.DAODatabase()->setConnected(false);
        QFile store(userStoreFile());
        if (!m_storeExisted) {
            store.remove();
        } else if (store.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            store.write(m_store);
        }
    }

    // --- Data behind the pages -------------------------------------------------------
    qint64 code(const char* group, int value)
    {
        EngineStatement st = db->prepare(
            S("SELECT FdxReference FROM TbReference WHERE FdsGroup = :g AND FdnValue = :v"));
        st.bind(S("g"), S(group));
        st.bind(S("v"), value);
        return st.next() ? st.value(0).toLongLong() : -1;
    }
    qint64 insert(const QString& sql, const EngineParams& params = {})
    {
        db->execute(sql, params);
        return db->lastInsertId();
    }
    // One value of a row of a table, by its key.
    QVariant column(const char* table, qint64 key, const char* field)
    {
        EngineStatement st =
            db->prepare(S("SELECT %1 FROM %2 WHERE FdxReference = :k").arg(S(field), S(table)));
        st.bind(S("k"), key);
        return st.next() ? st.value(0) : QVariant();
    }
    qint64 count(const QString& sql, const EngineParams& params = {})
    {
        EngineStatement st = db->prepare(sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            st.bind(it->first, it->second);
        return st.next() ? st.value(0).toLongLong() : -1;
    }

    // --- Gestures --------------------------------------------------------------------
    static void pressEnter(QWidget* w)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    // A key, then a text, typed into whatever has the focus (the window is shown).
    static void pressKey(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), mods);
        QApplication::processEvents();
    }
    static void typeKeys(const QString& text)
    {
        for (QChar c : text) {
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
            QApplication::processEvents();
        }
    }
    // Types a text as the user does, then Enter writes it into the field.
    static void type(QLineEdit* edit, const QString& text)
    {
        edit->setText(text);
        emit edit->textEdited(text);
        pressEnter(edit);
    }
    static void typeMemo(MemoEdit* memo, const QString& text)
    {
        memo->setPlainText(text);
        pressEnter(memo);
    }
    // Clicks the choice with this caption.
    static void choose(OptionGroup* group, const QString& caption)
    {
        for (QAbstractButton* b : group->findChildren<QAbstractButton*>()) {
            if (b->text() == caption) {
                b->click();
                return;
            }
        }
        ADD_FAILURE() << "no choice " << caption.toStdString() << " in "
                      << group->objectName().toStdString();
    }
    static QStringList captions(OptionGroup* group) { return group->Items(); }
    // Picks the row whose first column reads `text` in a lookup drop-down.
    static void pick(LookupComboBox* combo, const QString& text)
    {
        combo->RefreshList();
        for (int r = 0; r < combo->count(); ++r) {
            if (combo->model()->index(r, 0).data().toString() == text) {
                combo->setCurrentIndex(r);
                emit combo->activated(r);
                return;
            }
        }
        ADD_FAILURE() << "no row " << text.toStdString() << " in "
                      << combo->objectName().toStdString();
    }
    // The grid column of a detail frame showing `field`.
    static int gridColumn(DetailFrame* frame, const char* field)
    {
        DataGridModel* m = frame->DbTree->model();
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->column(c)->field->FieldName() == QLatin1String(field) && !m->column(c)->replaced)
                return c;
        return -1;
    }
    // Writes a cell of the current row of a detail grid, as its cell editor does.
    static bool setCell(DetailFrame* frame, const char* field, const QVariant& value)
    {
        const int c = gridColumn(frame, field);
        const int row = frame->Dataset()->CurrentRow();
        DataGridModel* m = frame->DbTree->model();
        return c >= 0 && m->setData(m->index(row, c), value, Qt::EditRole);
    }

    QStringList messageTexts() const
    {
        QStringList out;
        for (const auto& m : dialogs.messages)
            out << m.text;
        return out;
    }

    ScriptedDialogService dialogs;
    ScriptedNid nid;
    LanguageModule translateRoot;
    ClinicalDataModule data;
    EngineDatabase* db = nullptr;

private:
    bool m_storeExisted = false;
    QByteArray m_store;
};

// settings.ini with the given content (an empty text removes the file).
inline void writeSettings(const QByteArray& content)
{
    QFile file(SettingsFile());
    if (content.isEmpty()) {
        file.remove();
        return;
    }
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

inline QByteArray readSettingsFile()
{
    QFile file(SettingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace tenrod::test
