// The card board's state machine: taking, buying and giving back cards with
// the mouse, the card that makes every active card free, and the money
// counter's roll. Each group is its own row of 50 x 80 slots, one every 60
// units from x 10, so a slot's middle names it.

#include "OverlayTestSupport.h"

namespace
{
class CardBoard : public OverlayTest
{
protected:
    void SetUp() override
    {
        OverlayTest::SetUp();
        GScript.DoString("Game = { PlayerMoney = 1000 } "
                         "function MagicBoard_SaveStatus() saved = Game.PlayerMoney end "
                         "MagicBoard = {} function MagicBoard:Setup() "
                         "  MBOARD.SetupSlots(0, 12, 100, 50, 80, 0, 100) "
                         "  MBOARD.SetupSlots(1, 12, 200, 50, 80, 0, 200) "
                         "  MBOARD.SetupSlots(2, 4, 300, 50, 80, 0, 300) "
                         "  MBOARD.SetupSlots(3, 3, 400, 50, 80, 0, 400) "
                         "  for g = 0, 3 do for s = 0, 23 do MBOARD.SetSlotPosition(g, s, 10 + s * 60) end end "
                         "  MBOARD.AddCard(1, 'Fire', '', 'Burns', 300, true, false, '') "
                         "  MBOARD.AddCard(1, 'Ice', '', '', 100, true, false, '') "
                         "  MBOARD.AddCard(1, 'Lost', '', '', 100, false, false, '') "
                         "  for i = 0, 10 do MBOARD.AddCard(2, 'Gold' .. i, '', '', 200 + i * 30, true, false, '') end "
                         "end");
        board().Activate(true);
        Sounds();
    }
    MagicBoard& board() { return *GEngine->graphics->cardBoard; }
    // A left (1) or right (2) button release over a slot.
    bool Click(int group, int slot, int button = 1)
    {
        input.mouseX = 10 + slot * 60 + 25;
        input.mouseY = 100 * (group + 1) + 40;
        return board().SendEvent(2, button, nullptr);
    }
    // Moves the card in one slot to another.
    void Move(int fromGroup, int fromSlot, int toGroup, int toSlot)
    {
        Click(fromGroup, fromSlot);
        Click(toGroup, toSlot);
    }
};

TEST_F(CardBoard, SetupPlacesCardsInTheirCollectionsWithTheMoney)
{
    EXPECT_EQ(1000u, board().GetCash());
    EXPECT_EQ(1000u, board().GetCounter());
    EXPECT_TRUE(board().IsCardInSlot(0, 0));
    EXPECT_TRUE(board().IsCardInSlot(0, 1));
    EXPECT_FALSE(board().IsCardInSlot(0, 2)); // not owned
    EXPECT_TRUE(board().IsCardInSlot(1, 10));
    EXPECT_EQ(10, board().Collection(2, 10)->collectionIndex);
}

TEST_F(CardBoard, BuyingAndGivingBackMovesHalfThePriceBack)
{
    Click(0, 0);
    ASSERT_NE(nullptr, board().GetHeldCard());
    EXPECT_EQ(std::vector<std::string>{"menu/magicboard/card-take"}, Sounds());
    EXPECT_FALSE(board().IsCardInSlot(0, 0));
    Click(2, 1);
    EXPECT_EQ(nullptr, board().GetHeldCard());
    EXPECT_TRUE(board().IsCardInSlot(2, 1));
    EXPECT_EQ(700u, board().GetCash());
    EXPECT_EQ(std::vector<std::string>{"menu/magicboard/card-put_off-special_place2"}, Sounds());

    // Moving it within the active group costs nothing.
    Move(2, 1, 2, 3);
    EXPECT_EQ(700u, board().GetCash());
    Move(2, 3, 0, 5); // back: to its own collection place, whichever slot
    EXPECT_EQ(850u, board().GetCash());
    EXPECT_TRUE(board().IsCardInSlot(0, 0));
    EXPECT_FALSE(board().IsCardInSlot(0, 5));
}

TEST_F(CardBoard, WrongPlacesAndShortMoneyKeepTheCardInHand)
{
    struct Case
    {
        char const* what;
        int fromGroup, fromSlot, toGroup;
        uint32_t money;
    };
    const Case cases[] = {
        {"kind 1 onto the kind-2 collection", 0, 0, 1, 1000},
        {"kind 1 onto the kind-2 actives", 0, 0, 3, 1000},
        {"kind 2 onto the kind-1 actives", 1, 0, 2, 1000},
        {"too little money", 0, 0, 2, 299},
    };
    for (Case const& c : cases)
    {
        board().SetCashCheat(c.money);
        Click(c.fromGroup, c.fromSlot);
        ASSERT_NE(nullptr, board().GetHeldCard()) << c.what;
        Sounds();
        Click(c.toGroup, 0);
        EXPECT_EQ(std::vector<std::string>{"menu/magicboard/wrong_place"}, Sounds()) << c.what;
        EXPECT_NE(nullptr, board().GetHeldCard()) << c.what;
        EXPECT_EQ(c.money, board().GetCash()) << c.what;
        // A click beyond every slot puts it back home.
        input.mouseX = 1020;
        input.mouseY = 760;
        board().SendEvent(2, 1, nullptr);
        EXPECT_EQ(nullptr, board().GetHeldCard());
        EXPECT_TRUE(board().IsCardInSlot(c.fromGroup, c.fromSlot)) << c.what;
    }
}

TEST_F(CardBoard, WithUnlimitedCardsNoMoneyMoves)
{
    board().Activate(false);
    GScript.DoString("Game.GoldenCardsUseUnlimited = true");
    board().Activate(true);
    board().SetCashCheat(10);
    Move(0, 0, 2, 0);
    EXPECT_TRUE(board().IsCardInSlot(2, 0));
    Move(2, 0, 0, 0);
    Move(1, 3, 3, 0);
    EXPECT_EQ(10u, board().GetCash());
}

TEST_F(CardBoard, TheTenthGoldCardMakesTheActiveCardsFree)
{
    Move(0, 0, 2, 0); // 300
    Move(1, 0, 3, 0); // 200
    ASSERT_EQ(500u, board().GetCash());
    Move(1, 10, 3, 1); // 500, then 300 + 200 back
    EXPECT_TRUE(board().GetAllFree());
    EXPECT_EQ(500u, board().GetCash());
    // Free now: more cards cost nothing.
    Move(0, 1, 2, 1);
    EXPECT_EQ(500u, board().GetCash());

    // Giving it back needs the money for every active card (300 + 200 +
    // 100).
    board().SetCash(599);
    Move(3, 1, 1, 10);
    EXPECT_NE(nullptr, board().GetHeldCard());
    EXPECT_TRUE(board().GetAllFree());
    board().SetCash(700);
    Click(1, 10);
    EXPECT_EQ(nullptr, board().GetHeldCard());
    EXPECT_FALSE(board().GetAllFree());
    EXPECT_EQ(700u + 250u - 600u, board().GetCash());
}

TEST_F(CardBoard, RightClickZoomsAnOwnedCardAndAnyClickEndsTheZoom)
{
    EXPECT_TRUE(Click(0, 1, 2));
    ASSERT_NE(nullptr, board().GetZoomCard());
    EXPECT_STREQ("Ice", board().GetZoomCard()->name.AsChar());
    EXPECT_TRUE(Click(0, 0, 1));
    EXPECT_EQ(nullptr, board().GetZoomCard());
    EXPECT_EQ(nullptr, board().GetHeldCard());
    EXPECT_TRUE(Click(0, 9, 2)); // an empty slot: consumed, nothing zoomed
    EXPECT_EQ(nullptr, board().GetZoomCard());
    EXPECT_FALSE(board().SendEvent(1, 1, nullptr)); // presses are not the board's
}

TEST_F(CardBoard, TheCounterRollsToTheMoneyAndShowsSixDigits)
{
    board().SetCashCheat(0);
    board().SetCash(50);
    board().DrawCounter();
    EXPECT_EQ(std::vector<std::string>{"loop menu/magicboard/money-rollnumbers-loop"}, Sounds());
    gOverlayNow += 1.0;
    board().DrawCounter();
    EXPECT_EQ(10u, board().GetCounter());
    // Buying while it rolls acts on the money itself.
    board().SetCash(board().GetCash() - 20);
    gOverlayNow += 9.0;
    board().DrawCounter();
    EXPECT_EQ(30u, board().GetCounter());
    EXPECT_EQ((std::vector<std::string>{"stop", "menu/magicboard/money-end_transaction"}), Sounds());
    board().DrawCounter();
    EXPECT_TRUE(Sounds().empty());

    board().SetCashCheat(1234567);
    EXPECT_STREQ("123456", board().CounterText().AsChar());
}

TEST_F(CardBoard, HidingSavesTheMoneyAndEmptiesTheBoard)
{
    Move(0, 0, 2, 0);
    board().Activate(false);
    EXPECT_EQ("700", LuaString("saved"));
    EXPECT_EQ("false", LuaString("Game.Paused"));
    EXPECT_FALSE(board().IsCardInSlot(2, 0));
    EXPECT_EQ(nullptr, board().Collection(1, 0));
    EXPECT_FALSE(board().SendEvent(2, 1, nullptr));
}
} // namespace
