// The live pitch roll: which rows it shows as the notes sung move, and when its hint shows.

#include "tests/unit/EditorFixture.h"

class LiveRoll : public EditorFixture {};

TEST_F (LiveRoll, TheRowsFollowTheNotesSentAndStayInsideTheMidiRange)
{
    open();
    RollView roll (*processor);
    EXPECT_EQ (roll.lowestRow(), 48);   // a fresh roll shows 48 to 72

    struct Case { float centre; int lowest; };
    for (const auto& c : { Case { 10.0f, 0 }, Case { 120.0f, 102 }, Case { 64.4f, 52 } })
    {
        roll.centrePitch = c.centre;
        EXPECT_EQ (roll.lowestRow(), c.lowest) << c.centre;
    }

    // Each column moves the centre 3 % of the way towards the note sent; silence leaves it.
    roll.centrePitch = 60.0f;
    processor->sentNote.store (40);
    roll.pushColumn();
    EXPECT_NEAR (roll.centrePitch, 59.4f, 1e-4f);
    for (int i = 0; i < 150; ++i)
        roll.pushColumn();
    EXPECT_EQ (roll.lowestRow(), 28);
    processor->sentNote.store (-1);
    const float held = roll.centrePitch;
    roll.pushColumn();
    EXPECT_FLOAT_EQ (roll.centrePitch, held);
}

TEST_F (LiveRoll, TheHintShowsUntilSomethingIsSungRecordedOrTaken)
{
    open();
    RollView roll (*processor);
    EXPECT_TRUE (roll.showsHint());

    processor->calibrating.store (true);
    processor->frameRecorder.capturing.store (true);
    EXPECT_TRUE (roll.showsHint());     // a calibration is no take
    processor->calibrating.store (false);
    EXPECT_FALSE (roll.showsHint());    // a take is being recorded
    processor->frameRecorder.capturing.store (false);

    processor->sentNote.store (62);
    roll.pushColumn();
    EXPECT_FALSE (roll.showsHint());

    RollView fresh (*processor);
    processor->takes.push_back (Take());
    EXPECT_FALSE (fresh.showsHint());
}
