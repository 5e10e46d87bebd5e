// The data-bound editors: Enter moves on, values go to the fields when focus leaves,
// settings from the field (date buttons and unreadable dates, lookup clearing, the
// tri-state check box, calculator precision), the option group, glyph tinting.
#include "ui/databasepage_fixture.h"

#include "ui/dataeditors.h"

#include <QKeyEvent>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

using namespace tenrod;
using namespace tenrod::test;

namespace {

// Each test starts with one patient, P1, in the patients dataset, opened with the insert and edit
// confirmations switched off, plus a host widget whose vertical layout holds the editors.
class EditorTest : public PageTest
{
protected:
    EditorTest()
    {
        q = patients();
        q->setOptions(q->Options() &
                      ~(SqlDatasetOption::ConfirmInsert | SqlDatasetOption::ConfirmEdit));
        insertPatients({S("P1")});
        q->Open();
        source.setDataSet(q.get());
        layout = new QVBoxLayout(&host);
    }

    // Builds an editor of type E under the host, adds it to the layout and binds it to the patient
    // source and the given field. Qt's default tab order follows creation order, so Enter moves
    // from one editor to the next in the order this was called.
    template <typename E> E* editor(const char* field)
    {
        auto* e = new E(&host);
        layout->addWidget(e);
        e->setDataSource(&source);
        e->setDataField(S(field));
        return e;
    }

    // Sends only a key press, straight to w, with no release and no routing through focus, so w
    // gets the key whether or not it has focus.
    void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(w, &press);
    }

    Datasource source;
    // Declared before host, so host, and with it every editor, is destroyed first, while the
    // dataset and source the editors point to still exist.
    std::unique_ptr<SqlDataset> q;
    QWidget host;
    QVBoxLayout* layout = nullptr;
};

} // namespace

TEST_F(EditorTest, EnterWritesTheValueAndMovesToTheNextControl)
{
    // Three editors in creation order. Enter on the first should reach the memo, and Enter on the
    // memo should reach the third, which shows the same field as the memo.
    auto* id = editor<DataEdit>("FdsId");
    auto* comment = editor<MemoEdit>("FdsComment");
    auto* after = editor<DataEdit>("FdsComment");
    EXPECT_EQ(id->objectName(), "EdtId") << "named after the field";
    EXPECT_EQ(id->text(), "P1");
    host.show();
    id->setFocus();
    QApplication::processEvents();
    id->setText(S("P1-changed"));
    // setText alone does not emit textEdited, which Qt sends only for typing, so the signal is
    // emitted by hand to stand for the user typing.
    emit id->textEdited(id->text());
    EXPECT_EQ(q->State(), DatasetState::Edit) << "typing starts the edit";
    key(id, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(q->FieldByName(S("FdsId"))->AsString(), "P1-changed");
    EXPECT_EQ(QApplication::focusWidget(), comment);

    // The memo moves on as well, without a new line.
    comment->setPlainText(S("note"));
    key(comment, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(comment->toPlainText(), "note");
    EXPECT_EQ(QApplication::focusWidget(), after);
    EXPECT_EQ(q->FieldByName(S("FdsComment"))->AsString(), "note");
    EXPECT_EQ(after->text(), "note") << "other editors of the field follow";

    // With TabOnEnter off the key stays with the editor.
    after->TabOnEnter = false;
    key(after, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), after);
    host.hide();
}

// Two-digit years up to 29 become 20xx and 30 upward become 19xx, as the 01/02/29 and 01/02/30
// cases show. Six or eight digits without separators read as day, month and year, while seven
// digits are refused.
TEST(DateText, DayMonthYearWithOrWithoutSeparators)
{
    const struct
    {
        const char* text;
        QDate date;
    } cases[] = {
        {"15/03/1985", QDate(1985, 3, 15)},
        {"5/3/85", QDate(1985, 3, 5)},
        {"15031985", QDate(1985, 3, 15)},
        {"150385", QDate(1985, 3, 15)},
        {"10012026", QDate(2026, 1, 10)},
        {"01/02/29", QDate(2029, 2, 1)},
        {"01/02/30", QDate(1930, 2, 1)},
        {"15.03.1985", QDate(1985, 3, 15)},
        {"1985-03-15", QDate(1985, 3, 15)},
        {" 29/02/2024 ", QDate(2024, 2, 29)},
        {"31/02/1985", QDate()},
        {"29/02/2023", QDate()},
        {"32011985", QDate()},
        {"1503198", QDate()},
        {"15/13/1985", QDate()},
        {"not a date", QDate()},
        {"15/03", QDate()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = DateEdit::parse(QString::fromLatin1(c.text));
        // Validity must match in both directions: 31/02, or 29/02 in a non-leap year, gives no
        // value at all rather than a date rolled into the next month.
        EXPECT_EQ(parsed.has_value(), c.date.isValid());
        if (parsed && c.date.isValid()) {
            EXPECT_EQ(parsed->date(), c.date);
        }
    }
    // A time after the date is kept, and an hour of 25 makes the whole text fail.
    EXPECT_EQ(DateEdit::parse(S("15/03/1985 14:30"))->time(), QTime(14, 30));
    EXPECT_FALSE(DateEdit::parse(S("15/03/1985 25:30")));
}

// An impossible date is refused with a message and stays on the screen: the field keeps
// its value, and a save or a move stops there; it is never emptied nor made today.
TEST_F(EditorTest, AnImpossibleDateIsRefusedAndKept)
{
    // One pass with the field optional and one with it required. Only the optional field gets a
    // clear button, and each pass cancels its edit so the next starts from the stored record.
    for (bool required : {false, true}) {
        SCOPED_TRACE(required ? "required" : "optional");
        q->FieldByName(S("FddEntry"))->setRequired(required);
        auto* date = editor<DateEdit>("FddEntry");
        EXPECT_EQ(date->HasClearButton(), !required);
        q->Edit();
        date->setText(S("14/07/2021"));
        emit date->textEdited(date->text());
        date->UpdateRecord();
        EXPECT_EQ(q->FieldByName(S("FddEntry"))->AsDateTime().date(), QDate(2021, 7, 14));

        // Cleared so that the count below holds only the message about the refused date.
        dialogs.clear();
        date->setText(S("31/02/2020"));
        emit date->textEdited(date->text());
        // A save through the dataset throws SilentAbort after exactly one message quoting the
        // text, and the field keeps 14/07/2021.
        EXPECT_THROW(q->UpdateRecord(), SilentAbort) << "a save stops there";
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_TRUE(dialogs.messages[0].text.contains(S("31/02/2020")));
        EXPECT_EQ(date->text(), "31/02/2020") << "the text stays for correcting";
        EXPECT_EQ(q->FieldByName(S("FddEntry"))->AsDateTime().date(), QDate(2021, 7, 14));

        // After the refusal, eight digits without separators are accepted, so the editor is not
        // left stuck on the bad text.
        date->setText(S("10012026"));
        emit date->textEdited(date->text());
        date->UpdateRecord();
        EXPECT_EQ(q->FieldByName(S("FddEntry"))->AsDateTime().date(), QDate(2026, 1, 10));
        q->Cancel();
    }
    // FddEntry is still required after the second pass of the loop, so its calendar popup offers
    // Today but no Clear.
    auto* required = editor<DateEdit>("FddEntry");
    required->showCalendar();
    auto* popup = required->findChild<QWidget*>(S("DatePopup"));
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(popup->findChild<QWidget*>(S("BtnToday")), nullptr);
    EXPECT_EQ(popup->findChild<QWidget*>(S("BtnClear")), nullptr);
    popup->close();
}

TEST_F(EditorTest, LookupListsClearWithShiftDelOnlyWhenOptional)
{
    auto list = codeList("KDRG");
    engine().execute(S("INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, FdsLookup) "
                       "VALUES ('KPRO', 1, 'NURSE', 'Nurse')"));
    engine().execute(S("INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, FdsLookup) "
                       "VALUES ('KPRO', 2, 'DOCTOR', 'Doctor')"));
    Datasource masterSource;
    masterSource.setDataSet(q.get());
    auto lines = drugs(&masterSource);
    // DrugName maps the line's FdxReferenceDrug to the list's FdxReference, shows FdsLookup and
    // lists FdsLookup and FdsLookupShort. The combo takes its columns and its drop-down width of
    // 350 from this field.
    auto* drug = lines->CreateField<DomainStringField>(S("DrugName"), FieldKind::Lookup);
    drug->setKeyFields(S("FdxReferenceDrug"));
    drug->setLookupDataset(list.get());
    drug->setLookupKeyFields(S("FdxReference"));
    drug->setLookupResultField(S("FdsLookup"));
    drug->setLookupResultFields(S("FdsLookup;FdsLookupShort"));
    drug->setColumnWidth(350);
    lines->setOptions(lines->Options() &
                      ~(SqlDatasetOption::ConfirmInsert | SqlDatasetOption::ConfirmEdit));
    lines->Open();
    Datasource linesSource;
    linesSource.setDataSet(lines.get());
    auto* combo = new LookupComboBox(&host);
    combo->setDataSource(&linesSource);
    combo->setDataField(S("DrugName"));
    EXPECT_EQ(combo->ListColumns(), QStringList({"FdsLookup", "FdsLookupShort"}));
    EXPECT_EQ(combo->DropDownWidth(), 350);
    EXPECT_EQ(combo->ClearShortcut(), QKeySequence(Qt::SHIFT | Qt::Key_Delete));

    // A new line is inserted first. activated is emitted by hand because setCurrentIndex does not
    // send it, and index 1 resolves to Doctor.
    lines->Insert();
    combo->RefreshList();
    ASSERT_EQ(combo->count(), 2);
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    EXPECT_FALSE(lines->FieldByName(S("FdxReferenceDrug"))->IsNull());
    EXPECT_EQ(drug->AsString(), "Doctor");
    // Shift+Delete empties the key field, which empties the lookup as well.
    key(combo, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_TRUE(lines->FieldByName(S("FdxReferenceDrug"))->IsNull());

    // The combo reads the field's settings when it is bound, so it is bound again after the field
    // becomes required. Clearing is then refused and the shortcut is empty.
    drug->setRequired(true);
    combo->setDataField(S("DrugName"));
    EXPECT_FALSE(combo->ClearAllowed());
    EXPECT_TRUE(combo->ClearShortcut().isEmpty());
}

TEST_F(EditorTest, CheckBoxesOptionGroupsAndCalculatorsTakeTheirSettingsFromTheField)
{
    auto c = codeList("KPRO");
    // FdbEditable is made writable so that the click can change it.
    c->FieldByName(S("FdbEditable"))->setReadOnly(false);
    engine().execute(S("INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, FdsLookup) "
                       "VALUES ('KPRO', 1, 'NURSE', 'Nurse')"));
    c->Open();
    Datasource codes;
    codes.setDataSet(c.get());
    auto* check = new CheckEdit(&host);
    check->setDataSource(&codes);
    check->setDataField(S("FdbEditable"));
    // A required field gives a two-state box. Once the field is optional and bound again, the box
    // becomes tri-state.
    EXPECT_FALSE(check->isTristate()) << "a required field has no grey state";
    EXPECT_EQ(check->checkState(), Qt::Checked);
    check->click();
    EXPECT_EQ(c->State(), DatasetState::Edit);
    EXPECT_FALSE(c->FieldByName(S("FdbEditable"))->AsBoolean());
    c->Cancel();
    c->FieldByName(S("FdbEditable"))->setRequired(false);
    check->setDataField(S("FdbEditable"));
    EXPECT_TRUE(check->isTristate());

    // The option group offers the codes of the field's domain.
    auto m = measures();
    fillCoded(1, 3);
    m->setOptions(m->Options() & ~SqlDatasetOptions(SqlDatasetOption::ConfirmEdit));
    m->Open();
    Datasource measuresSource;
    measuresSource.setDataSet(m.get());
    auto* group = new OptionGroup(&host);
    group->setDataSource(&measuresSource);
    group->setOptionField(S("FdnCode"));
    // Twelve items come from the field's domain, the third labelled Code 3, and the stored code 1
    // selects index 0.
    ASSERT_EQ(group->Items().size(), 12);
    EXPECT_EQ(group->Items()[2], "Code 3");
    EXPECT_EQ(group->ItemIndex(), 0) << "code 1";
    group->findChildren<QRadioButton*>()[2]->click();
    EXPECT_EQ(m->FieldByName(S("FdnCode"))->AsInteger(), 3);
    // The keyboard reaches the group and the arrows move the choice, within its ends.
    EXPECT_EQ(group->focusPolicy(), Qt::StrongFocus);
    // Down from code 3 gives 4, then Up and Left each step back one, to 2. Later, Up on the first
    // button stays at index 0.
    QTest::keyClick(group, Qt::Key_Down);
    EXPECT_EQ(m->FieldByName(S("FdnCode"))->AsInteger(), 4);
    QTest::keyClick(group, Qt::Key_Up);
    QTest::keyClick(group, Qt::Key_Left);
    EXPECT_EQ(m->FieldByName(S("FdnCode"))->AsInteger(), 2);
    group->findChildren<QRadioButton*>()[0]->click();
    QTest::keyClick(group, Qt::Key_Up);
    EXPECT_EQ(group->ItemIndex(), 0);
    // The third button is chosen again, code 3, so that with the declared values 1 and 3 the group
    // lands on index 1.
    group->findChildren<QRadioButton*>()[2]->click();

    // Declared items and values replace them.
    group->setItems({S("One"), S("Three")});
    group->setValues({S("1"), S("3")});
    EXPECT_EQ(group->ItemIndex(), 1);

    auto* calc = new CalcEdit(&host);
    calc->setDataSource(&measuresSource);
    calc->setDataField(S("FdrValue"));
    // A floating field gives precision 15. For FdnCount with no display format, a maximum of 999
    // gives 3 and a maximum of 0 gives 13, each read when the field is bound again.
    EXPECT_EQ(calc->Precision(), 15);
    m->FieldByName(S("FdnCount"))->setDisplayFormat(QString());
    static_cast<DomainIntegerField*>(m->FieldByName(S("FdnCount")))->setMaxValue(999);
    calc->setDataField(S("FdnCount"));
    EXPECT_EQ(calc->Precision(), 3);
    static_cast<DomainIntegerField*>(m->FieldByName(S("FdnCount")))->setMaxValue(0);
    calc->setDataField(S("FdnCount"));
    EXPECT_EQ(calc->Precision(), 13);
}

TEST(ColorInterface, TintsPaletteGlyphsAndLeavesOthersAlone)
{
    // Lightness and saturation run from 0 to 240: pure red is hue 0, lightness 120, saturation
    // 240, and grey has saturation 0. Hue 80 at the same lightness and saturation gives pure
    // green, and lightness 240 gives white.
    int h = 0, l = 0, s = 0;
    ColorScheme::RgbToHls(qRgb(255, 0, 0), h, l, s);
    EXPECT_EQ((std::array{h, l, s}), (std::array{0, 120, 240}));
    ColorScheme::RgbToHls(qRgb(128, 128, 128), h, l, s);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(ColorScheme::HlsToRgb(80, 120, 240), qRgb(0, 255, 0));
    EXPECT_EQ(ColorScheme::HlsToRgb(0, 240, 0), qRgb(255, 255, 255));

    ColorScheme colorize;
    // changes counts the OnChange calls: setting one glyph sends exactly one.
    int changes = 0;
    colorize.OnChange = [&](ColorScheme*) { ++changes; };
    const QImage glyphs = CheckEdit::DefaultGlyphs();
    ASSERT_EQ(glyphs.format(), QImage::Format_Indexed8);
    colorize.setGlyph(glyphs);
    EXPECT_EQ(changes, 1);
    // Colour-table entry 3 of the indexed glyph takes a hue near 139, while entry 2, white, is
    // left as it was.
    const QRgb mark = colorize.Glyph().colorTable()[3];
    ColorScheme::RgbToHls(mark, h, l, s);
    EXPECT_NEAR(h, 139, 2) << "coloured entries take the hue";
    EXPECT_EQ(colorize.Glyph().colorTable()[2], qRgb(255, 255, 255)) << "greys stay";

    // Saturation s < 0 moves towards grey; luminance the same way.
    colorize.setColorizeSaturation(-100);
    // At saturation -100 the tinted entry comes out with no saturation at all.
    ColorScheme::RgbToHls(colorize.Glyph().colorTable()[3], h, l, s);
    EXPECT_EQ(s, 0);

    // While inactive, the glyph comes back with its original colour table.
    colorize.setActive(false);
    EXPECT_EQ(colorize.Glyph().colorTable(), glyphs.colorTable());

    colorize.setActive(true);
    // Only indexed images are tinted, so an RGB32 copy, which has no colour table, comes back
    // exactly as given.
    const QImage rgb = glyphs.convertToFormat(QImage::Format_RGB32);
    colorize.setGlyph(rgb);
    EXPECT_EQ(colorize.Glyph(), rgb) << "a 24-bit glyph is shown untinted";
}
