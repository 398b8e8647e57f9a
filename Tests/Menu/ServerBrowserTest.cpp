// The server browser on a page with its three buttons: the searches it
// starts, the rows answers make, sorting by the header, picking and joining
// by double click, and the typed address.

#include "MenuFixture.h"

#include "Menu/MenuItemServerList.h"
#include "Net/Listing/ServerQuery.h"

namespace
{
using menutest::Clock;

// The fixture drives a server list inside a menu screen and plays both sides of it: the server's
// answers, handed straight to the running query, and the player's mouse. A test calls Make, then
// Refresh, which starts the search, and only then Answer, since an answer is built from the live
// query. Row 0 is the header, so servers start at row 1 and row counts are one higher than the
// number of servers. Tests of picking set Clock() by hand, because the time between two clicks
// decides whether the second one joins.
class ServerBrowser : public menutest::MenuFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, as the script calls and the screen used below belong to it.
        MenuFixture::SetUp();
        // The sort direction is read through the class and not through one browser, so it would
        // carry over from the test before and turn a first ascending sort into a descending one.
        MenuItemServerList::ResetShared();
        // Each text is a different word, so an expectation shows which entry was used.
        // AddFavorites records its call and passes on the pairs in `favourites`, which stays empty
        // until a test fills it.
        Run("TXT = {} TXT.Menu = { CouldntFindAnyServer = 'none found', UpdatingServerList = 'updating', "
            "UpdateFinished = 'finished', Stop = 'Stop', Refresh = 'Refresh', NoName = 'nameless', "
            "NoMap = 'no map', ClickToSelect = 'click' } TXT.MenuDesc = {} TXT.Yes = 'Yes' TXT.No = 'No' "
            "favourites = {} function KilnMenu:AddFavorites() Record('AddFavorites') "
            "  for _, f in ipairs(favourites) do KMENU.AddServerToList(f[1], f[2]) end end");
        // The browser works on these buttons by name: RefreshStop changes its text and action with
        // the search, and Join is enabled only while there is something to join. They are on the
        // screen before Make adds the list.
        Run("KMENU.AddTextButton('Join', 'Join', '') KMENU.AddTextButton('AddToFavorites', 'Add', '') "
            "KMENU.AddTextButton('RefreshStop', 'Refresh', '')");
        // A joining click hands this statement to the screen as its item action, which is how a
        // test recognises a join.
        Screen().FindItem("Join")->SetAction("Joined = true");
    }
    void Make(bool lan, bool favourites)
    {
        // The flags are pasted into a script statement, so they have to be spelled as the script's
        // own words.
        GScript.DoString("KMENU.AddServerList('ServerList', '', '', %s, %s)", lan ? "true" : "false",
                         favourites ? "true" : "false");
        browser = static_cast<MenuItemServerList*>(Screen().FindItem("ServerList"));
        ASSERT_NE(nullptr, browser);
    }
    // An answer of a server at 10.0.0.host on the port, as the search gets it.
    void Answer(uint8_t host, uint16_t port, std::vector<std::string> const& keys)
    {
        // The query exists only once a refresh has started a search, so Answer has to come after
        // Refresh.
        ServerQuery* q = browser->Query();
        ASSERT_NE(nullptr, q);
        // The answer is a zero byte, the query's own four id bytes, then names and values in turn,
        // each ended by a zero. {"hostname", "b"} makes 1 + 4 + 9 + 2 + 1 = 17 bytes.
        std::vector<uint8_t> b = {0x00};
        b.insert(b.end(), q->InstanceId(), q->InstanceId() + 4);
        for (std::string const& k : keys)
        {
            b.insert(b.end(), k.begin(), k.end());
            b.push_back(0);
        }
        // An empty name ends the list of keys.
        b.push_back(0);
        q->Receive(b.data(), int(b.size()), Ipv4Bytes{10, 0, 0, host}, port);
    }
    // A release of the left button over a row.
    bool ClickRow(int i)
    {
        // Every row's flag is written, so a row left under the mouse by an earlier click is
        // cleared. With i = -1 no row matches, which makes it a click on nothing.
        for (int r = 0; r < browser->RowCount(); ++r)
            browser->Row(r)->SetUnderMouse(r == i);
        // The result tells a join (true) from a plain pick or a click on nothing (false).
        return browser->SendEvent(MenuEventUp, 1, nullptr);
    }
    MenuItemServerList* browser = nullptr;
};

TEST_F(ServerBrowser, WithoutTheListingServiceAnInternetRefreshFindsNothingAtOnce)
{
    // Neither a LAN nor a favourites search is asked for, which leaves the internet search.
    Make(false, false);
    browser->Refresh();
    EXPECT_EQ("none found", std::string(browser->StatusText().AsChar()));
    EXPECT_EQ(nullptr, browser->Query()) << "no search was started";
    EXPECT_EQ(1, browser->RowCount()) << "the header only";
}

TEST_F(ServerBrowser, AnswersBecomeRowsWithShortGameTypes)
{
    Make(true, false);
    browser->Refresh();
    EXPECT_EQ("updating", std::string(browser->StatusText().AsChar()));
    // One button serves both purposes: while a search runs it stops it, and after UpdateComplete
    // it offers a refresh again.
    EXPECT_EQ("Stop", std::string(Screen().FindItem("RefreshStop")->GetText().AsChar()));
    EXPECT_EQ("KilnMenu:StopServerList()", std::string(Screen().FindItem("RefreshStop")->GetAction().AsChar()));
    Answer(1, 3455, {"hostname", "An arena of twenty-eight ch", "gamever", "1.0", "mapname", "DM_Sacred",
                     "gametype", "Free For All", "numplayers", "2", "maxplayers", "8", "password", "1"});
    // No hostname or mapname is sent, so this row has to fall back on the NoName and NoMap texts.
    Answer(2, 3456, {"gametype", "Capture The Artifact", "numplayers", "5"});
    Answer(3, 3457, {"gametype", "Pillow Fight"});
    ASSERT_EQ(4, browser->RowCount());
    MenuItemServerRow* a = browser->Row(1);
    EXPECT_STREQ("An arena of twenty-e (v1.0)", a->GetText().AsChar()) << "20 characters, then the version";
    EXPECT_STREQ("FFA", a->GetGameType().AsChar());
    EXPECT_STREQ("2/8", a->GetPlayers().AsChar());
    EXPECT_STREQ("DM_Sacred", a->GetMap().AsChar());
    EXPECT_STREQ("Yes", a->GetPassword().AsChar());
    EXPECT_STREQ("10.0.0.1", a->GetAddress().AsChar());
    EXPECT_EQ(3455, a->port);
    EXPECT_STREQ("CTA", browser->Row(2)->GetGameType().AsChar());
    EXPECT_STREQ("nameless", browser->Row(2)->GetText().AsChar());
    EXPECT_STREQ("no map", browser->Row(2)->GetMap().AsChar());
    EXPECT_STREQ("Pillow Fight", browser->Row(3)->GetGameType().AsChar()) << "complete keys keep the text";
    // 2 + 5 players; the third server sent no numplayers and adds 0.
    EXPECT_EQ(7, browser->PlayerTotal());
    // The same address and port mean the same server, so its 5 becomes 1 and the total is 2 + 1 =
    // 3. No row is added either: the next new server below lands at row 4.
    Answer(2, 3456, {"gametype", "Capture The Artifact", "numplayers", "1"});
    EXPECT_EQ(3, browser->PlayerTotal()) << "an answer again replaces that server's count";

    // A server whose keys have not arrived.
    ServerRowInfo info;
    info.server.valid = true;
    info.server.port = 4000;
    info.gameType = "Pillow Fight";
    info.players = 3;
    info.maxPlayers = 9;
    info.ping = 40;
    // With full false the row shows placeholders even for values that are filled in: the players 3
    // of 9 appear as "-/-" and the ping 40 as 9999.
    info.full = false;
    browser->UpdateRow(info);
    MenuItemServerRow* partial = browser->Row(4);
    EXPECT_STREQ("---", partial->GetGameType().AsChar());
    EXPECT_STREQ("-/-", partial->GetPlayers().AsChar());
    EXPECT_STREQ("9999", partial->GetPing().AsChar());

    // The event is delivered by hand, so the end of the search does not depend on any waiting
    // time.
    browser->OnServerEvent(ServerQuery::UpdateComplete, nullptr);
    EXPECT_EQ("finished", std::string(browser->StatusText().AsChar()));
    EXPECT_EQ("KilnMenu:RefreshServerList()", std::string(Screen().FindItem("RefreshStop")->GetAction().AsChar()));
}

TEST_F(ServerBrowser, TheHeaderSortsAscendingThenDescending)
{
    Make(true, false);
    browser->Refresh();
    Answer(1, 3455, {"hostname", "b", "numplayers", "1"});
    Answer(2, 3455, {"hostname", "c", "numplayers", "7"});
    Answer(3, 3455, {"hostname", "a", "numplayers", "3"});
    // Joins the row texts from top to bottom, leaving out the header, so one short string stands
    // for the whole order.
    auto names = [&] {
        std::string s;
        for (int i = 1; i < browser->RowCount(); ++i)
            s += browser->Row(i)->GetText().AsChar();
        return s;
    };
    // Column 2 orders by player count: 1, 3, 7 gives b, a, c.
    browser->Sort(2, false);
    EXPECT_EQ("bac", names());
    EXPECT_TRUE(MenuItemServerList::SortAscending());
    browser->Sort(2, false);
    EXPECT_EQ("cab", names()) << "the same column again flips";
    browser->Sort(0, false);
    EXPECT_EQ("abc", names()) << "a new column sorts ascending";
    EXPECT_EQ(0, browser->Row(0)->highlightedColumn);
    // 1 + 7 + 3. Listing the rows again must not add their players to the total a second time.
    EXPECT_EQ(11, browser->PlayerTotal()) << "rebuilt rows count once";
    // The finished search sorts again without flipping.
    browser->OnServerEvent(ServerQuery::UpdateComplete, nullptr);
    EXPECT_EQ("abc", names());
}

// A header click between two columns (a column outside the seven) sorts
// nothing, yet lists the rows again and keeps the column as any click does.
TEST_F(ServerBrowser, AClickBetweenColumnsListsTheRowsAgainUnsorted)
{
    Make(true, false);
    browser->Refresh();
    Answer(1, 3455, {"hostname", "b", "numplayers", "1"});
    Answer(2, 3455, {"hostname", "c", "numplayers", "7"});
    Answer(3, 3455, {"hostname", "a", "numplayers", "3"});
    // This row's server is not marked valid and did not come from the search, so a sort has
    // nothing to list it from again.
    ServerRowInfo given;
    given.name = "given";
    browser->UpdateRow(given);
    // The header, three answers and the given row.
    ASSERT_EQ(5, browser->RowCount());
    Clock() = 100.0;
    // A row is picked first, so that the sort has a pick to drop.
    ClickRow(2);
    ASSERT_EQ(2, browser->SelectedRow());
    // The two columns just outside the valid range 0 to 6, one on each side.
    for (int column : {-1, 7})
    {
        SCOPED_TRACE(column);
        browser->Sort(column, false);
        EXPECT_EQ(4, browser->RowCount()) << "the rows were listed again (the given row is gone)";
        EXPECT_STREQ("b", browser->Row(1)->GetText().AsChar()) << "in the search's own order";
        EXPECT_STREQ("a", browser->Row(3)->GetText().AsChar());
        EXPECT_EQ(-1, browser->SelectedRow());
        EXPECT_EQ(column, browser->SortColumn());
        EXPECT_EQ(column, browser->Row(0)->highlightedColumn);
        // Both rounds count as a new column: -1 follows the initial state, and 7 follows -1.
        EXPECT_TRUE(MenuItemServerList::SortAscending()) << "a new column";
        EXPECT_EQ(11, browser->PlayerTotal());
    }
    // 7 was the last column of the loop, so this is a repeated click and the direction turns.
    browser->Sort(7, false);
    EXPECT_FALSE(MenuItemServerList::SortAscending()) << "the same column again flips";
    browser->Sort(2, false);
    EXPECT_TRUE(MenuItemServerList::SortAscending());
    EXPECT_STREQ("b", browser->Row(1)->GetText().AsChar());
    EXPECT_STREQ("c", browser->Row(3)->GetText().AsChar());
}

// A sort lists every row again as a new row: the texts follow their
// server into its new place, the row pick and the mouse state are dropped,
// and the server already handed to the screen stays there.
TEST_F(ServerBrowser, ASortListsTheRowsAnewAndDropsTheRowPick)
{
    Make(true, false);
    browser->Refresh();
    Answer(1, 3455, {"hostname", "b", "mapname", "DM_B", "numplayers", "1", "maxplayers", "8", "password", "1"});
    Answer(2, 3456, {"hostname", "c", "mapname", "DM_C", "numplayers", "7", "maxplayers", "9",
                     "gametype", "Duelist"});
    Answer(3, 3457, {"hostname", "a", "gamever", "2", "numplayers", "3", "gametype", "Pillow Fight"});
    // Puts all the visible parts of a row into one string, with its own index last. The expected
    // strings below stop before the index, so each check appends the place where the row should
    // now be.
    auto row = [&](int i) {
        MenuItemServerRow* r = browser->Row(i);
        return std::string(r->GetText().AsChar()) + "|" + r->GetMap().AsChar() + "|" + r->GetPlayers().AsChar() +
               "|" + r->GetGameType().AsChar() + "|" + r->GetPassword().AsChar() + "|" + r->GetAddress().AsChar() +
               ":" + std::to_string(r->port) + "|" + r->GetDesc(0).AsChar() + "|" + std::to_string(r->rowIndex);
    };
    // Keys that were not sent show up here too: b has an empty game type, and a has the fallback
    // map, a maximum of 0 and no password.
    const std::string b = "b|DM_B|1/8||Yes|10.0.0.1:3455|click|", c = "c|DM_C|7/9|DUE|No|10.0.0.2:3456|click|",
                      a = "a (v2)|no map|3/0|Pillow Fight|No|10.0.0.3:3457|click|";
    ASSERT_EQ(b + "1", row(1));
    ASSERT_EQ(c + "2", row(2));
    ASSERT_EQ(a + "3", row(3));
    Clock() = 100.0;
    ClickRow(2);
    ASSERT_EQ(2, browser->SelectedRow());
    ASSERT_TRUE(browser->Row(2)->selected);
    // A copy, because the sort replaces the row objects and the screen's server is compared with
    // this one afterwards.
    const ServerRecord picked = browser->Row(2)->server;
    // Marks a row other than the picked one, so losing the mouse state is tested apart from losing
    // the pick.
    browser->Row(3)->SetUnderMouse(true);

    browser->Sort(0, false);
    EXPECT_EQ(a + "1", row(1));
    EXPECT_EQ(b + "2", row(2));
    EXPECT_EQ(c + "3", row(3));
    EXPECT_EQ(-1, browser->SelectedRow());
    for (int i = 1; i < browser->RowCount(); ++i)
    {
        EXPECT_FALSE(browser->Row(i)->selected) << i;
        EXPECT_FALSE(browser->Row(i)->UnderMouse()) << i;
        EXPECT_EQ(0, browser->Row(i)->highlightedColumn) << i;
    }
    // The browser's choice and the screen's are held separately: the first is cleared with the row
    // pick, the second is not.
    EXPECT_EQ(nullptr, browser->GetSelectedServer());
    EXPECT_STREQ("", browser->GetSelectedIP().AsChar());
    EXPECT_EQ(picked, Screen().GetSelectedServer()) << "the screen keeps the server it was given";
    EXPECT_STREQ("DM_C", Screen().GetSelectedMapName().AsChar());
    EXPECT_EQ(11, browser->PlayerTotal());
    // A lookup by server has to give the new place, since later answers find their row by server.
    EXPECT_EQ(3, browser->FindRow(browser->Row(3)->server));

    // An answer after the sort updates the server's row in its new place.
    Answer(1, 3455, {"hostname", "b", "mapname", "DM_B2", "numplayers", "4", "maxplayers", "8"});
    // The new answer has no password key, and the earlier "Yes" turns into "No": an answer
    // replaces the row's values as a whole and does not merge with the old ones.
    EXPECT_EQ("b|DM_B2|4/8||No|10.0.0.1:3455|click|2", row(2));
    // b's count went from 1 to 4, so the total is 4 + 7 + 3.
    EXPECT_EQ(14, browser->PlayerTotal());

    // Sorting by a column again, then the finished search's sort, keep the
    // texts with their servers.
    browser->Sort(2, false);
    // By players the order is now 3, 4, 7, which happens to be the order by name as well.
    EXPECT_EQ(a + "1", row(1));
    EXPECT_EQ("b|DM_B2|4/8||No|10.0.0.1:3455|click|2", row(2));
    EXPECT_EQ(c + "3", row(3));
    browser->OnServerEvent(ServerQuery::UpdateComplete, nullptr);
    EXPECT_EQ(a + "1", row(1));
    EXPECT_EQ(c + "3", row(3));
    EXPECT_EQ(14, browser->PlayerTotal());
}

// The rows a sort lists again take the fixed texts as they are then, and a
// row not made from a search's server is not listed again.
TEST_F(ServerBrowser, ASortTakesTheTextsAsTheyAreNow)
{
    Make(true, false);
    browser->Refresh();
    Answer(1, 3455, {"hostname", "one", "password", "1"});
    // Without a hostname this row shows the NoName text, so a changed NoName can be seen on it.
    Answer(2, 3456, {"password", "0"});
    ServerRowInfo info;
    info.name = "given";
    info.full = true;
    browser->UpdateRow(info);
    ASSERT_EQ(4, browser->RowCount());
    // The texts change after the rows were made, so only rows made anew can show the new ones.
    // TXT.No is left alone and must still read "No" below.
    Run("TXT.Yes = 'Oui' TXT.Menu.NoName = 'sans nom' TXT.Menu.ClickToSelect = 'choisir'");
    browser->Sort(5, false);
    ASSERT_EQ(3, browser->RowCount()) << "the given row is gone, as every row was listed again";
    EXPECT_STREQ("one", browser->Row(1)->GetText().AsChar());
    EXPECT_STREQ("Oui", browser->Row(1)->GetPassword().AsChar());
    EXPECT_STREQ("choisir", browser->Row(1)->GetDesc(0).AsChar());
    EXPECT_STREQ("sans nom", browser->Row(2)->GetText().AsChar());
    EXPECT_STREQ("No", browser->Row(2)->GetPassword().AsChar());
    // The same texts again: the rows stay as they were made.
    browser->Sort(5, true);
    // With true as the second argument, sorting by the same column again does not flip the
    // direction, so both servers keep their places.
    EXPECT_STREQ("sans nom", browser->Row(2)->GetText().AsChar());
    EXPECT_STREQ("Oui", browser->Row(1)->GetPassword().AsChar());
}

TEST_F(ServerBrowser, AClickPicksAServerAndASecondWithinASecondJoins)
{
    Make(true, false);
    browser->Refresh();
    Answer(1, 3459, {"hostname", "one", "mapname", "DM_Sacred"});
    Answer(2, 3455, {"hostname", "two"});
    Clock() = 100.0;
    EXPECT_FALSE(ClickRow(1));
    EXPECT_EQ(1, browser->SelectedRow());
    EXPECT_FALSE(Screen().FindItem("Join")->IsDisabled());
    ASSERT_TRUE(Screen().GetSelectedServer().valid);
    EXPECT_EQ(3459, Screen().GetSelectedServer().port);
    // The extra parentheses keep the commas inside the braces from being read as separators of the
    // macro's arguments.
    EXPECT_EQ((Ipv4Bytes{10, 0, 0, 1}), Screen().GetSelectedServer().address);
    EXPECT_STREQ("DM_Sacred", Screen().GetSelectedMapName().AsChar());
    // The scripts must see the same pick as the C++ side; Eval gives every value back as text, the
    // port included.
    EXPECT_EQ("10.0.0.1", Eval("KMENU.GetSelectedServerIP()"));
    EXPECT_EQ("3459", Eval("KMENU.GetSelectedServerPort()"));
    EXPECT_EQ("DM_Sacred", Eval("KMENU.GetSelectedServerMap()"));

    // This click is too late to join but counts as a new first click. The one at 102.0 is measured
    // from 101.5, not from 100.0, and so falls within the second.
    Clock() = 101.5;
    EXPECT_FALSE(ClickRow(1)) << "1.5 s later it stays a pick";
    EXPECT_EQ(1, browser->SelectedRow());
    EXPECT_EQ(0u, Screen().GetItemAction().Len());
    Clock() = 102.0;
    EXPECT_TRUE(ClickRow(1)) << "0.5 s later it joins";
    EXPECT_STREQ("Joined = true", Screen().GetItemAction().AsChar());

    // A click on nothing drops the pick.
    Screen().SetItemAction(String());
    // The action was emptied just before, so the join above cannot be mistaken for a result of
    // this click.
    EXPECT_FALSE(ClickRow(-1));
    EXPECT_EQ(-1, browser->SelectedRow());
    EXPECT_TRUE(Screen().FindItem("Join")->IsDisabled());
    EXPECT_FALSE(Screen().GetSelectedServer().valid);
    EXPECT_EQ("0", Eval("KMENU.GetSelectedServerPort()"));
}

// A real row at index 255 is a row like any other: the typed address has a
// flag of its own.
TEST_F(ServerBrowser, Row255IsARowNotTheTypedAddress)
{
    Make(true, false);
    browser->Refresh();
    for (int i = 1; i <= 256; ++i)
        Answer(uint8_t(i % 250), uint16_t(3455 + i / 250), {"hostname", "s" + std::to_string(i)});
    ASSERT_EQ(257, browser->RowCount());
    ClickRow(255);
    EXPECT_EQ(255, browser->SelectedRow());
    EXPECT_FALSE(browser->TypedAddressSelected());
    ASSERT_NE(nullptr, browser->GetSelectedServer());
    EXPECT_EQ(browser->Row(255)->server, *browser->GetSelectedServer());
    EXPECT_STREQ(browser->Row(255)->GetAddress().AsChar(), browser->GetSelectedIP().AsChar());
}

TEST_F(ServerBrowser, TheTypedAddressGivesItsAddressAndAPortWithinRange)
{
    Make(true, false);
    browser->Refresh();
    // Without a colon the port is 3455. After a colon, only digits that make 1 to 65535 count;
    // anything else, even nothing, gives port 0 while the address part is still kept.
    struct Case
    {
        char const* typed;
        char const* ip;
        int port;
    } const cases[] = {
        {"10.1.2.3:3460", "10.1.2.3", 3460}, {"10.1.2.3", "10.1.2.3", 3455},   {"10.1.2.3:70000", "10.1.2.3", 0},
        {"10.1.2.3:0", "10.1.2.3", 0},       {"10.1.2.3:", "10.1.2.3", 0},     {"10.1.2.3:34x", "10.1.2.3", 0},
        {"10.1.2.3:-5", "10.1.2.3", 0},      {"10.1.2.3:65535", "10.1.2.3", 65535},
    };
    for (Case const& c : cases)
    {
        browser->SelectTypedAddress(c.typed);
        EXPECT_TRUE(browser->TypedAddressSelected());
        EXPECT_STREQ(c.ip, browser->GetSelectedIP().AsChar()) << c.typed;
        EXPECT_EQ(c.port, browser->GetSelectedPort()) << c.typed;
        // A typed address is no listed server, so there is no record to return, only the address
        // and port.
        EXPECT_EQ(nullptr, browser->GetSelectedServer());
    }
    // Kept in Cfg as the value typed, quotes and all; no statement is made.
    Run("Cfg = { saved = 0 } function Cfg:Save() self.saved = self.saved + 1 end");
    // Pasted into a script statement, this text would close its string and run the rest as code.
    // Stored as a value it comes back unchanged, and Hacked stays nil.
    browser->SelectTypedAddress("1']; Hacked = 1 --");
    browser->SaveTypedAddress();
    EXPECT_EQ("1']; Hacked = 1 --", Eval("Cfg.ManualIP"));
    EXPECT_EQ("1", Eval("Cfg.saved"));
    EXPECT_EQ("nil", Eval("Hacked"));
}

// Digits only, as typed.
struct DigitInput : menutest::TestInput
{
    bool IsKeyPrintable(unsigned char k) override { return k >= '0' && k <= '9'; }
    unsigned char KeyToPrintable(unsigned char k) override { return k; }
};

TEST_F(ServerBrowser, TheAddressEntryChoosesTheTypedAddressAndJoinOrAClickAwayStoresIt)
{
    DigitInput keys;
    // The input object lives only as long as this test, so the engine's pointer is set back to the
    // fixture's input at the end.
    GEngine->input = &keys;
    // Cfg has to be ready before Make, because the entry takes its starting text from it.
    Run("Cfg = { saved = 0, ManualIP = '10.0.0.9' } function Cfg:Save() self.saved = self.saved + 1 end");
    Make(true, false);
    browser->Refresh();
    Answer(1, 3455, {"hostname", "x"});
    MenuItemTextEdit* entry = browser->AddressEntry();
    EXPECT_EQ("ManualIP", std::string(entry->GetName().AsChar()));
    EXPECT_EQ("10.0.0.9", entry->EditText()) << "starts from Cfg.ManualIP";
    EXPECT_EQ(20, entry->GetMaxLength());

    ClickRow(1);
    ASSERT_EQ(1, browser->SelectedRow());
    MenuItem* join = Screen().FindItem("Join");
    // A click on the entry starts typing and chooses the typed address over the row.
    entry->SetUnderMouse(true);
    // With no row under the mouse the release reaches the entry, which is marked as under the
    // mouse just above.
    EXPECT_FALSE(ClickRow(-1));
    entry->SetUnderMouse(false);
    EXPECT_TRUE(entry->IsInEditMode());
    EXPECT_TRUE(browser->TypedAddressSelected());
    EXPECT_EQ(-1, browser->SelectedRow());
    EXPECT_FALSE(browser->Row(1)->selected);
    EXPECT_EQ(nullptr, browser->GetSelectedServer());
    // No row is picked any more, but the typed address is itself something to join.
    EXPECT_FALSE(join->IsDisabled());
    // Each key the entry takes is the browser's address at once.
    EXPECT_TRUE(browser->SendEvent(MenuEventDown, '5', nullptr));
    EXPECT_STREQ("10.0.0.95", browser->GetSelectedIP().AsChar());
    EXPECT_EQ(3455, browser->GetSelectedPort());
    EXPECT_EQ("0", Eval("Cfg.saved")) << "nothing is stored while typing";

    // "Join" stores the typed text as Cfg.ManualIP.
    join->SetUnderMouse(true);
    // The press and the release both go through the browser, which sees the click on Join and can
    // store the address before the join.
    browser->SendEvent(MenuEventDown, 1, nullptr);
    EXPECT_TRUE(browser->SendEvent(MenuEventUp, 1, nullptr));
    join->SetUnderMouse(false);
    EXPECT_EQ("10.0.0.95", Eval("Cfg.ManualIP"));
    EXPECT_EQ("1", Eval("Cfg.saved"));

    // A click away from everything ends typing, stores again and clears the choice.
    ClickRow(-1);
    // Join is no longer under the mouse, so this release falls on nothing and ends the editing.
    EXPECT_FALSE(entry->IsInEditMode());
    EXPECT_FALSE(browser->TypedAddressSelected());
    EXPECT_TRUE(join->IsDisabled());
    EXPECT_EQ("2", Eval("Cfg.saved"));
    GEngine->input = input;
}

TEST_F(ServerBrowser, AFavouritesRefreshAsksOnlyTheScriptsAddresses)
{
    Make(false, true);
    // One usable entry, one that is not a numeric address, and one with a port above 65535.
    Run("favourites = { { '127.0.0.1', 3461 }, { 'not.an.address', 3455 }, { '127.0.0.1', 70000 } }");
    // Reading the calls here drops those recorded so far, so the next check sees only what Refresh
    // causes.
    Calls();
    browser->Refresh();
    EXPECT_EQ(std::vector<std::string>{"AddFavorites"}, Calls());
    ASSERT_NE(nullptr, browser->Query());
    EXPECT_TRUE(browser->Query()->Busy());
    // The port matches the favourite's but the address does not, so the answer is ignored.
    Answer(1, 3461, {"hostname", "x"});
    EXPECT_EQ(1, browser->RowCount()) << "10.0.0.1 was not asked";
    // Built by hand, because Answer sends only from 10.0.0.x addresses. The layout is the same,
    // and the empty string in the loop adds the single zero that ends the keys.
    std::vector<uint8_t> b = {0x00};
    b.insert(b.end(), browser->Query()->InstanceId(), browser->Query()->InstanceId() + 4);
    for (char const* t : {"hostname", "mine", ""})
        b.insert(b.end(), t, t + std::strlen(t) + 1);
    browser->Query()->Receive(b.data(), int(b.size()), Ipv4Bytes{127, 0, 0, 1}, 3461);
    ASSERT_EQ(2, browser->RowCount());
    EXPECT_STREQ("127.0.0.1", browser->Row(1)->GetAddress().AsChar());
}

// A server of this machine answers from this machine's own addresses and
// from 127.0.0.1: only the loopback answer is listed.
TEST_F(ServerBrowser, AServerOfThisMachineIsListedFromTheLoopbackAddress)
{
    Make(true, false);
    browser->Refresh();
    std::vector<Ipv4Bytes> own;
    // These addresses differ from one machine to the next, so they are asked for at run time. On a
    // machine with none besides the loopback, the loop below sends nothing.
    SocketsInterfaceAddresses(own);
    std::vector<uint8_t> b = {0x00};
    b.insert(b.end(), browser->Query()->InstanceId(), browser->Query()->InstanceId() + 4);
    for (char const* t : {"hostname", "here", ""})
        b.insert(b.end(), t, t + std::strlen(t) + 1);
    for (Ipv4Bytes const& a : own)
        if (a[0] != 127)
            browser->Query()->Receive(b.data(), int(b.size()), a, 3458);
    EXPECT_EQ(1, browser->RowCount()) << "no row from this machine's own addresses";
    // The bytes and the port are the same as before; only the address decides that this answer is
    // listed.
    browser->Query()->Receive(b.data(), int(b.size()), Ipv4Bytes{127, 0, 0, 1}, 3458);
    ASSERT_EQ(2, browser->RowCount());
    EXPECT_STREQ("127.0.0.1", browser->Row(1)->GetAddress().AsChar());
}

TEST_F(ServerBrowser, FortyServersInRoomForTwentyMakeOneScroller)
{
    Make(true, false);
    browser->Refresh();
    // Twenty rows fit: at 600 / 768 the area is 420 pixels, the header's
    // row a twenty-first of it.
    browser->SetMaxHeight(538);
    browser->Row(0)->SetHeight(20);
    // The number of visible rows is worked out here, so both heights have to be set first.
    browser->CalcSize();
    ASSERT_EQ(20, browser->VisibleRows());
    for (int i = 1; i <= 40; ++i)
        Answer(uint8_t(i), 3455, {"hostname", "s"});
    ASSERT_EQ(41, browser->RowCount());
    ASSERT_NE(nullptr, browser->GetScroller());
    EXPECT_EQ(browser->GetScroller(), Screen().GetScroller());
    EXPECT_EQ(0, browser->GetScroller()->GetMin());
    // 40 servers less the 20 that fit leaves 20 steps to scroll.
    EXPECT_EQ(20, browser->GetScroller()->GetMax());
    // The scroller was registered with the screen as well, so a reset has to remove it there too,
    // or the screen would keep pointing to a scroller the list has given up.
    browser->Reset();
    EXPECT_EQ(nullptr, Screen().GetScroller()) << "the screen lets go of the scroller";
}
} // namespace
