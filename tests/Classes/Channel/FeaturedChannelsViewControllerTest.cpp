// The featured channels: the rows of each view built from the server's listing, the popularity
// bars, and the screen against the loopback platform (a late answer on the popular view, a row
// chosen to tune there).
#include "Classes/Channel/ChannelListingCell.h"
#include "Classes/Channel/FeaturedChannelsViewController.h"
#include "Classes/Channel/FeaturedPopularityView.h"
#include "Classes/Services/ModalPresentation.h"
#include "Classes/Shell/RootViewController.h"
#include "tests/Classes/support/TalkScreenFixture.h"
#include "tests/Client/ClientTestSupport.h"

#include "GlobalGetChannels.pb.h"
#include "GlobalGetChannelsResponse_FrequencyExtendedAttributes.pb.h"
#include "TuneRequest.pb.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace {

struct Listing {
    uint32_t frequency;
    const char* topic;
    // Without a value the entry carries no extension.
    std::optional<bool> featured;
    std::optional<uint32_t> popularity;
    std::optional<uint32_t> maturity;
    const char* language = nullptr;
};

GlobalGetChannelsResponse response(const std::vector<Listing>& listings) {
    GlobalGetChannelsResponse answer;
    for (const Listing& listing : listings) {
        GlobalChannelEntry* entry = answer.add_channels();
        entry->set_frequency(listing.frequency);
        entry->set_static_channel(false);
        if (listing.topic != nullptr) {
            entry->set_topic(listing.topic);
        }
        if (!listing.featured) {
            continue;
        }
        auto* extension = entry->MutableExtension(global_get_channels_response_frequency_extended_attributes);
        extension->set_featured(*listing.featured);
        if (listing.popularity) {
            extension->set_popularity(*listing.popularity);
        }
        if (listing.maturity) {
            extension->set_maturity_rating(*listing.maturity);
        }
        if (listing.language != nullptr) {
            extension->set_language(listing.language);
        }
    }
    return answer;
}

// The frequencies the rows of a view show, as the cells show them.
std::vector<QString> shownFrequencies(FeaturedChannelsViewController& screen, int segment) {
    screen.setSelectedSegment(segment);
    screen.segmentSelectorChanged();
    std::vector<QString> shown;
    for (int row = 0; row < screen.channelsTableView()->count(); ++row) {
        shown.push_back(screen.cellAtRow(row)->frequencyLabel()->text());
    }
    return shown;
}

TEST(FeaturedChannelsViewControllerTest, EachViewListsItsChannelsInItsOrder) {
    struct Case {
        const char* name;
        std::vector<Listing> listings;
        std::vector<QString> all;
        std::vector<QString> featured;
        std::vector<QString> popular;
    };
    const Case cases[] = {
        {"an empty answer", {}, {}, {}, {}},
        {"a channel without the extension", {{300, "plain", {}, {}, {}}, {7, "seven", true, 2u, 1u}},
         {"007", "300"}, {"007"}, {"007"}},
        {"equal popularity by frequency",
         {{500, "b", false, 3u, {}}, {20, "a", false, 3u, {}}, {90, "c", true, 4u, {}}, {60, "d", false, 0u, {}}},
         {"020", "060", "090", "500"}, {"090"}, {"090", "020", "500"}},
        {"four digits", {{1234, "wide", true, 1u, {}}}, {"1234"}, {"1234"}, {"1234"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FeaturedChannelsViewController screen;
        screen.setChannels(FeaturedChannelsViewController::channelsFromResponse(response(c.listings)));
        EXPECT_EQ(shownFrequencies(screen, FeaturedChannelsViewController::SegmentAll), c.all);
        EXPECT_EQ(shownFrequencies(screen, FeaturedChannelsViewController::SegmentFeatured), c.featured);
        EXPECT_EQ(shownFrequencies(screen, FeaturedChannelsViewController::SegmentPopular), c.popular);
        EXPECT_TRUE(shownFrequencies(screen, 3).empty()) << "an unknown view has no rows";
        EXPECT_EQ(screen.channelsTableView()->verticalScrollBar()->value(), 0);
    }
}

TEST(FeaturedChannelsViewControllerTest, ARowShowsWhatItsChannelCarriesAndDefaultsTheRest) {
    FeaturedChannelsViewController screen;
    screen.setChannels(FeaturedChannelsViewController::channelsFromResponse(
        response({{300, nullptr, {}, {}, {}}, {7, "Seven & co", true, 5u, 3u, "fr"}})));
    ASSERT_EQ(shownFrequencies(screen, FeaturedChannelsViewController::SegmentAll).size(), 2u);
    EXPECT_EQ(screen.channelsTableView()->item(0)->sizeHint().height(), FeaturedChannelsViewController::rowHeight);

    ChannelListingCell* rich = screen.cellAtRow(0);
    EXPECT_EQ(rich->topicLabel()->text(), QStringLiteral("Seven & co"));
    EXPECT_EQ(rich->languageLabel()->text(), QStringLiteral("French"));
    EXPECT_EQ(rich->maturityImage(), QStringLiteral("3.png"));
    EXPECT_EQ(rich->popularityView()->rating(), 5);

    ChannelListingCell* bare = screen.cellAtRow(1);
    EXPECT_EQ(bare->topicLabel()->text(), QString());
    EXPECT_EQ(bare->languageLabel()->text(), QString());
    EXPECT_EQ(bare->maturityImage(), QStringLiteral("0.png"));
    EXPECT_EQ(bare->popularityView()->rating(), 0);
    EXPECT_FALSE(screen.channels().at(0).contains(QStringLiteral("type")));
}

TEST(FeaturedChannelsViewControllerTest, ThePopularityLightsFifthsOfTheBars) {
    FeaturedPopularityView bars;
    const int full = bars.backgroundImageView()->width();
    ASSERT_GT(full, 0);
    for (const int rating : {0, 1, 3, 5}) {
        SCOPED_TRACE(rating);
        bars.setRating(rating);
        EXPECT_EQ(bars.rating(), rating);
        EXPECT_EQ(bars.foregroundImageView()->geometry(), QRect(0, 0, full * rating / 5, bars.foregroundImageView()->height()));
    }
}

// A server's popularity may be any 32-bit number: the bars show 0 to 5 of it, and a number past
// a signed int still counts as the most popular.
TEST(FeaturedChannelsViewControllerTest, APopularityOutsideItsRangeShowsWithinTheBars) {
    FeaturedPopularityView bars;
    const int full = bars.backgroundImageView()->width();
    struct Case {
        std::int32_t rating;
        int lit;
    };
    for (const Case& c : {Case{std::numeric_limits<std::int32_t>::max(), full}, Case{6, full}, Case{-1, 0},
                          Case{std::numeric_limits<std::int32_t>::min(), 0}}) {
        SCOPED_TRACE(c.rating);
        bars.setRating(c.rating);
        EXPECT_EQ(bars.rating(), c.rating);
        EXPECT_EQ(bars.foregroundImageView()->width(), c.lit);
    }
    FeaturedChannelsViewController screen;
    screen.setChannels(FeaturedChannelsViewController::channelsFromResponse(
        response({{300, "loud", false, 4000000000u, {}}, {7, "quiet", false, 1u, {}}})));
    EXPECT_EQ(shownFrequencies(screen, FeaturedChannelsViewController::SegmentPopular),
              (std::vector<QString>{"300", "007"}));
    EXPECT_EQ(screen.cellAtRow(0)->popularityView()->foregroundImageView()->width(), full);
}

// On the platform: the default frequency 100 and alice's own, 150, are listed; each has one
// listener or none, so the popular view holds alice's frequency.
TEST(FeaturedChannelsViewControllerTest, ALateAnswerFillsThePopularViewAndARowTunesAndCloses) {
    TalkScreenFixture fixture;
    Settings::sharedSettings().setChannel(150);
    ASSERT_TRUE(fixture.signIn("alice"));
    ASSERT_EQ(fixture.client()->getCurrentFrequency(), 150u);
    TestPlatform::CScriptedAnswer late;
    late.service = "ClientServerService";
    late.method = 9;
    late.delay = std::chrono::milliseconds(300);
    fixture.platform.scriptAnswer(late);

    RootViewController* root = fixture.delegate->rootViewController();
    QPointer<FeaturedChannelsViewController> screen = new FeaturedChannelsViewController;
    screen->setSelectedSegment(FeaturedChannelsViewController::SegmentPopular);
    ModalPresentation::present(root, screen, false);
    ASSERT_TRUE(fixture.waitUntil([&] { return !screen->channels().isEmpty(); }));
    ASSERT_EQ(screen->currentChannels().size(), 1);
    EXPECT_EQ(screen->cellAtRow(0)->frequencyLabel()->text(), QStringLiteral("150"));

    screen->segmentButton(FeaturedChannelsViewController::SegmentAll)->click();
    ASSERT_EQ(screen->currentChannels().size(), 2);
    const auto tunes = [&] {
        const auto sent = ClientTests::requestsAt(fixture.platform, "ClientServerService", 0);
        TuneRequest last;
        if (!sent.empty()) {
            last.ParseFromString(sent.back().rpc.payload);
        }
        return std::make_pair(sent.size(), last.frequency());
    };
    const size_t before = tunes().first;
    screen->channelsTableView()->itemClicked(screen->channelsTableView()->item(0));
    ASSERT_TRUE(fixture.waitUntil([&] { return tunes().first > before; }));
    EXPECT_EQ(tunes().second, 100u);
    EXPECT_EQ(ModalPresentation::presentedViewController(root), nullptr);
}

} // namespace
