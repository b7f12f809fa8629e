// The firmware prompts on UpgradeNotice: texts, answers and the flags they share.

#include "firmware/UpgradePrompt.h"
#include "RecordingPrompter.h"
#include "firmware/ReferenceFirmware.h"
#include "state/AppState.h"

#include "ProductSettings.h"

#include <gtest/gtest.h>

using namespace ReferenceFirmware;

namespace {

// Holds the MAC that SetUp gives the current adapter; the two must be changed together.
const QString kLocalText = QStringLiteral("A new firmware is available for the local ZEPH60 adapter.\n"
                                          "0011223344A1\n\nClick OK to update.");

// Puts each MAC on its own line in the order given, followed by a blank line. For A3 and A2 the
// middle reads "A3, newline, A2, newline, newline, Please connect", so the expected order of the
// candidates is part of the compared text.
QString remoteText(const QStringList& macs)
{
    QString t = QStringLiteral("A new firmware is available for the Remote \nZEPH60 adapters\n");
    for (const QString& m : macs)
        t += m + QLatin1Char('\n');
    return t + QStringLiteral("\nPlease connect the Ethernet cable to one of them directly\n"
                              "and then do firmware upgrade!\n\nClick Ok to proceed!");
}

// Starts each test with adapter 1 selected and no candidates. A test marks candidates, queues
// answers on m_prompter where it needs a Cancel, then calls notice() and looks at the prompts, the
// result and the flags left in m_state.
class UpgradePromptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The adapter is selected first, so that the MAC below goes to the one current() then
        // returns.
        m_state.setCurrentAdapter(1);
        m_state.current().mac = QByteArrayView("0011223344A1");
    }
    // What discovery records: the local adapter and two remote ones, A3 met last.
    void markAll()
    {
        // New entries go to the front of the list, so this order leaves A3, A2, A1, and the remote
        // prompt names A3 before A2.
        MarkUpgradeCandidate(m_state, "0011223344A1", kLocal, 1);
        MarkUpgradeCandidate(m_state, "0011223344A2", kRemote, 1);
        MarkUpgradeCandidate(m_state, "0011223344A3", kRemote, 1);
    }
    UpgradePromptResult notice() { return UpgradePrompt::onUpgradeNotice(m_state, m_prompter); }

    AppState m_state;
    RecordingPrompter m_prompter;
};

} // namespace

TEST_F(UpgradePromptTest, AcceptedLocalPromptOpensTheDialogAndEndsNotices)
{
    markAll();
    // No answer is queued, so the prompter's default stands for OK.
    const UpgradePromptResult r = notice();

    ASSERT_EQ(m_prompter.count(), 1u);
    const RecordedPrompt p = m_prompter.prompts().front();
    EXPECT_EQ(p.text, kLocalText);
    EXPECT_EQ(p.caption, QString::fromLatin1(ProductSettings::kCaption));
    EXPECT_EQ(p.icon, PromptIcon::Warning);
    EXPECT_EQ(p.buttons, PromptButtons::OkCancel);
    EXPECT_TRUE(r.openUpgradeDialog);
    EXPECT_FALSE(r.emptyDeviceList);
    // Acceptance sets two flags: one for the upgrade to start by itself and one that holds back
    // later notices. Both stay 0 when the prompt is cancelled, as the next test checks.
    EXPECT_EQ(m_state.autoStartUpgrade, 1);
    EXPECT_EQ(m_state.upgradeNoticeSuppressed, 1);
    // The remote step is skipped; the remote candidates stay pending.
    EXPECT_EQ(PendingUpgradeKind(m_state), 2);
}

TEST_F(UpgradePromptTest, CancelledLocalPromptLeadsToTheRemotePromptNewestFirst)
{
    markAll();
    // The first Cancel answers the local prompt, the second the remote one. Without the second,
    // the default would accept the remote prompt and leave its candidates pending.
    m_prompter.answerNext(PromptAnswer::Cancel);
    m_prompter.answerNext(PromptAnswer::Cancel);
    const UpgradePromptResult r = notice();

    EXPECT_EQ(m_prompter.texts(), (QStringList{kLocalText, remoteText({"0011223344A3", "0011223344A2"})}));
    EXPECT_EQ(m_prompter.prompts().back().icon, PromptIcon::Warning);
    EXPECT_EQ(m_prompter.prompts().back().buttons, PromptButtons::OkCancel);
    EXPECT_FALSE(r.openUpgradeDialog);
    EXPECT_FALSE(r.emptyDeviceList);
    // Cancelling does not suppress notices as such. Later ones stay silent because each candidate
    // shown has lost its pending flag.
    EXPECT_EQ(m_state.upgradeNoticeSuppressed, 0);
    EXPECT_EQ(m_state.autoStartUpgrade, 0);
    EXPECT_EQ(m_state.remotePromptOpen, 0);
    EXPECT_EQ(PendingUpgradeKind(m_state), 0);

    // Every candidate has been answered: later notices show nothing.
    m_prompter.clear();
    notice();
    EXPECT_EQ(m_prompter.count(), 0u);
}

// Accepting the remote prompt asks the caller to empty the device list but leaves the candidates
// pending, since the user still has to move the cable. The next notice therefore repeats the same
// text, and only a Cancel settles it.
TEST_F(UpgradePromptTest, AcceptedRemotePromptEmptiesTheListAndReturnsAfterTheNextPass)
{
    MarkUpgradeCandidate(m_state, "0011223344A2", kRemote, 1);
    MarkUpgradeCandidate(m_state, "0011223344A3", kRemote, 1);

    const UpgradePromptResult first = notice();
    EXPECT_TRUE(first.emptyDeviceList);
    EXPECT_FALSE(first.openUpgradeDialog);
    EXPECT_EQ(PendingUpgradeKind(m_state), 2);
    // The flag must be back at 0 once the prompt closes, or the second notice would be taken for a
    // nested one and show nothing.
    EXPECT_EQ(m_state.remotePromptOpen, 0);

    m_prompter.answerNext(PromptAnswer::Cancel);
    const UpgradePromptResult second = notice();
    EXPECT_FALSE(second.emptyDeviceList);
    const QString text = remoteText({"0011223344A3", "0011223344A2"});
    EXPECT_EQ(m_prompter.texts(), (QStringList{text, text}));
    EXPECT_EQ(PendingUpgradeKind(m_state), 0);
}

TEST_F(UpgradePromptTest, CableMovedToARemoteCandidateOffersTheLocalUpgradeForIt)
{
    MarkUpgradeCandidate(m_state, "0011223344A2", kRemote, 1);
    MarkUpgradeCandidate(m_state, "0011223344A3", kRemote, 1);
    // Discovery now reaches A2 as the local adapter.
    m_state.current().mac = QByteArrayView("0011223344A2");
    // Relabels the listed A2 instead of adding it, and it keeps its pending flag. The local prompt
    // then names A2, and the remote one lists A3 alone.
    MarkUpgradeCandidate(m_state, "0011223344A2", kLocal, 1);

    m_prompter.answerNext(PromptAnswer::Cancel);
    m_prompter.answerNext(PromptAnswer::Cancel);
    notice();
    EXPECT_EQ(m_prompter.texts(),
              (QStringList{QStringLiteral("A new firmware is available for the local ZEPH60 adapter.\n"
                                          "0011223344A2\n\nClick OK to update."),
                           remoteText({"0011223344A3"})}));
}

TEST_F(UpgradePromptTest, FailedReferenceCheckSilencesEveryPrompt)
{
    markAll();
    // Without a valid reference image nothing can be offered. The candidates are left untouched:
    // the kind is still 1, so the local one is not used up by the silent notice.
    m_state.referenceImageValid = 0;
    const UpgradePromptResult r = notice();
    EXPECT_EQ(m_prompter.count(), 0u);
    EXPECT_FALSE(r.openUpgradeDialog);
    EXPECT_EQ(PendingUpgradeKind(m_state), 1);
}

namespace {

// Answers a prompt after delivering another notice, as a nested event loop would.
class NestingPrompter : public RecordingPrompter
{
public:
    explicit NestingPrompter(AppState& state) : m_state(state) {}
    PromptAnswer ask(const QString& text, const QString& caption, PromptIcon icon,
                     PromptButtons buttons) override
    {
        // The answer is taken before the nested notice runs, so the queued Cancel belongs to the
        // outer prompt and cannot be used up by an inner one.
        const PromptAnswer a = RecordingPrompter::ask(text, caption, icon, buttons);
        // Only the outermost prompt delivers another notice. Without the depth check, a notice
        // that did prompt would nest without end instead of failing the count.
        if (m_depth++ == 0)
            m_nested = UpgradePrompt::onUpgradeNotice(m_state, *this);
        --m_depth;
        return a;
    }
    UpgradePromptResult m_nested;

private:
    AppState& m_state;
    int m_depth = 0;
};

} // namespace

// While the remote prompt is open the candidate is still pending, so the kind alone would make the
// nested notice prompt again. remotePromptOpen has to stop it, and must be 0 again afterwards.
TEST(UpgradePromptNesting, NoticeDuringTheRemotePromptShowsNothing)
{
    AppState state;
    state.current().mac = QByteArrayView("0011223344A1");
    MarkUpgradeCandidate(state, "0011223344A2", kRemote, 1);
    NestingPrompter prompter(state);
    prompter.answerNext(PromptAnswer::Cancel);

    UpgradePrompt::onUpgradeNotice(state, prompter);

    EXPECT_EQ(prompter.count(), 1u);
    EXPECT_FALSE(prompter.m_nested.emptyDeviceList);
    EXPECT_EQ(state.remotePromptOpen, 0);
    EXPECT_EQ(PendingUpgradeKind(state), 0);
}

// Cancel may clear only the candidates the open prompt named. A4 arrives after the text was
// composed, so the user has not seen it; clearing every remote entry would lose its notice.
TEST(UpgradePromptNesting, CandidateMetDuringTheRemotePromptStaysPendingOnCancel)
{
    AppState state;
    MarkUpgradeCandidate(state, "0011223344A2", kRemote, 1);

    struct PassingPrompter : RecordingPrompter
    {
        AppState* state = nullptr;
        PromptAnswer ask(const QString& t, const QString& c, PromptIcon i, PromptButtons b) override
        {
            MarkUpgradeCandidate(*state, "0011223344A4", kRemote, 1); // a pass while the box is open
            // Called only to record the prompt. Its answer is dropped, because this prompter
            // returns Cancel whatever is queued.
            RecordingPrompter::ask(t, c, i, b);
            return PromptAnswer::Cancel;
        }
    } prompter;
    prompter.state = &state;

    UpgradePrompt::onUpgradeNotice(state, prompter);
    // A4 was added last and so stands in front of A2, the entry that was answered.
    EXPECT_EQ(state.upgradeCandidates.front().mac.view(), QByteArrayView("0011223344A4"));
    EXPECT_EQ(state.upgradeCandidates.front().pending, 1);
    EXPECT_EQ(state.upgradeCandidates.back().pending, 0);
}
