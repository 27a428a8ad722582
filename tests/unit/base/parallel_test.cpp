// Cards run in child processes: the blocks in card order whatever the order of their end, the
// exit code of the first failing card, the limit of cards at once, outputs larger than a pipe
// holds, and the lines of the running cards on a terminal.
#include "base/options.h"
#include "base/parallel.h"
#include "support/run.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Captures what the parent prints on its two streams.
class Streams {
public:
    Streams() : m_out(tmpfile()), m_err(tmpfile()) {}
    ~Streams() {
        fclose(m_out);
        fclose(m_err);
    }
    FILE* Out() { return m_out; }
    FILE* Err() { return m_err; }
    static std::string Text(FILE* f) {
        fflush(f);
        std::string text;
        rewind(f);
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        return text;
    }

private:
    FILE* m_out;
    FILE* m_err;
};

std::vector<SParallelCard> Cards(size_t n) {
    std::vector<SParallelCard> cards(n);
    for (size_t i = 0; i < n; i++) {
        cards[i].label = "c" + std::to_string(i);
        cards[i].positions = {2 * i, 2 * i + 1};
    }
    return cards;
}

void Nap(int ms) {
    usleep(static_cast<useconds_t>(ms) * 1000);
}

// How each card's child behaves.
struct SBehaviour {
    int sleepMs;
    int code;   // exit code, or -N: killed by signal N
    bool stdio; // write through stdio (left in its buffer until the child ends) or write(2)
};

int Behave(const SParallelCard& card, const SBehaviour& b) {
    Nap(b.sleepMs);
    std::string out = card.label + " out " + std::to_string(card.positions[0]) + "," +
                      std::to_string(card.positions[1]) + "\n";
    std::string err = card.label + " err\n";
    if (b.stdio) {
        printf("%s", out.c_str());
        fprintf(stderr, "%s", err.c_str());
    } else {
        ssize_t w = write(STDOUT_FILENO, out.data(), out.size());
        w += write(STDERR_FILENO, err.data(), err.size());
        (void)w;
    }
    if (b.code < 0) raise(-b.code);
    return b.code;
}

TEST(ParallelCards, BlocksInCardOrderAndTheFirstFailingCardsCode) {
    const struct {
        std::vector<SBehaviour> cards;
        size_t atOnce;
        int code;
    } cases[] = {
        // later cards end first; all succeed
        {{{300, 0, true}, {150, 0, false}, {0, 0, true}}, 0, 0},
        // the second and third fail: the second's code, though the third ended first
        {{{0, 0, true}, {200, 3, false}, {0, 7, true}}, 0, 3},
        // a killed card counts with 128 + the signal; the cards after it still run and print
        {{{100, 0, false}, {0, -SIGKILL, true}, {0, 5, false}}, 2, 128 + SIGKILL},
        {{{0, -SIGTERM, false}, {0, 0, true}}, 1, 128 + SIGTERM},
        // one at a time
        {{{50, 0, true}, {0, 12, true}, {0, 0, false}, {0, 4, true}}, 1, 12},
    };
    for (const auto& c : cases) {
        Streams s;
        std::vector<SParallelCard> cards = Cards(c.cards.size());
        int code = RunCardsInParallel(
            cards, c.atOnce,
            [&](const SParallelCard& card) { return Behave(card, c.cards[card.positions[0] / 2]); }, s.Out(),
            s.Err());
        EXPECT_EQ(code, c.code);
        std::string out, err;
        for (size_t i = 0; i < cards.size(); i++) {
            // A killed card's buffered standard output dies with it; what it wrote itself and its
            // unbuffered standard error are kept.
            if (c.cards[i].code >= 0 || !c.cards[i].stdio)
                out +=
                    cards[i].label + " out " + std::to_string(2 * i) + "," + std::to_string(2 * i + 1) + "\n";
            err += cards[i].label + " err\n";
        }
        EXPECT_EQ(Streams::Text(s.Out()), out) << "code " << c.code;
        EXPECT_EQ(Streams::Text(s.Err()), err) << "code " << c.code;
    }
}

// Each child notes its start and end in a shared file; the most cards running at once is the limit.
TEST(ParallelCards, AtMostTheGivenNumberRunAtOnce) {
    ScratchDir dir;
    const std::string log = dir.File("log");
    for (size_t atOnce : {1u, 2u, 3u, 0u}) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        Streams s;
        int code = RunCardsInParallel(
            Cards(5), atOnce,
            [&](const SParallelCard&) {
                ssize_t w = write(fd, "+", 1);
                Nap(200);
                w += write(fd, "-", 1);
                return w == 2 ? 0 : 1;
            },
            s.Out(), s.Err());
        close(fd);
        EXPECT_EQ(code, 0);
        int now = 0, most = 0;
        for (char c : dir.Read("log")) {
            now += c == '+' ? 1 : -1;
            most = std::max(most, now);
        }
        EXPECT_EQ(most, static_cast<int>(atOnce == 0 ? 5 : atOnce)) << dir.Read("log");
        EXPECT_EQ(now, 0);
    }
}

// Outputs of several MiB on both streams, written in turns: a parent that read one pipe to its end
// before the other, or waited for a child before reading, would hang with the child.
TEST(ParallelCards, LargeOutputsOnBothStreamsArriveWhole) {
    const size_t kChunk = 4096, kChunks = 768; // 3 MiB a stream
    auto chunk = [&](size_t card, size_t stream, size_t k) {
        return std::string(kChunk - 1, static_cast<char>('a' + (card * 7 + stream * 3 + k) % 26)) + "\n";
    };
    Streams s;
    int code = RunCardsInParallel(
        Cards(3), 0,
        [&](const SParallelCard& card) {
            size_t i = card.positions[0] / 2;
            for (size_t k = 0; k < kChunks; k++) {
                for (size_t stream = 0; stream < 2; stream++) {
                    std::string text = chunk(i, stream, k);
                    if (write(stream == 0 ? STDOUT_FILENO : STDERR_FILENO, text.data(), text.size()) !=
                        static_cast<ssize_t>(text.size()))
                        return 1;
                }
            }
            return 0;
        },
        s.Out(), s.Err());
    EXPECT_EQ(code, 0);
    std::string out, err;
    for (size_t i = 0; i < 3; i++)
        for (size_t k = 0; k < kChunks; k++) {
            out += chunk(i, 0, k);
            err += chunk(i, 1, k);
        }
    std::string gotOut = Streams::Text(s.Out()), gotErr = Streams::Text(s.Err());
    EXPECT_EQ(gotOut.size(), out.size());
    EXPECT_TRUE(gotOut == out);
    EXPECT_TRUE(gotErr == err);
}

// On a terminal the running cards show one line each while they run; the screen keeps only the
// blocks once they are done.
TEST(ParallelCards, RunningCardsShowALineEachOnATerminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    FILE* term = fdopen(slave, "w");
    ASSERT_NE(term, nullptr);
    bool quiet = options.quiet;
    options.quiet = false;
    Streams s;
    std::vector<SParallelCard> cards = Cards(2);
    cards[0].label = "slot 03";
    cards[1].label = "slot 05";
    int code = RunCardsInParallel(
        cards, 0,
        [](const SParallelCard& card) {
            Nap(card.positions[0] == 0 ? 1300 : 100);
            fprintf(stderr, "done %s\n", card.label.c_str());
            return 0;
        },
        s.Out(), term);
    options.quiet = quiet;
    fclose(term);
    EXPECT_EQ(code, 0);
    std::string bytes;
    char buf[4096];
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
        bytes.append(buf, static_cast<size_t>(n));
    close(master);
    // Both cards were shown running; the first for more than a second.
    EXPECT_NE(bytes.find("Card slot 03: running 0 s"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("Card slot 05: running 0 s"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("Card slot 03: running 1 s"), std::string::npos) << bytes;
    EXPECT_EQ(Screen(bytes), (std::vector<std::string>{"done slot 03", "done slot 05"})) << bytes;
}

} // namespace
