// The game's table and slot-sim: the data the game and the tool share, the
// tool's simulated figures against its exact ones, and its handling of bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Slot_Board.hpp"
#include "Slot_Table.hpp"
#include "engine/json.hpp"

namespace {

// Tests the slot table on two levels. The parser tests call parse_slot_table and exact_figures
// directly, while the simulator tests start the built program through a shell with run_sim and
// judge its exit status and printed text. The directly computed return is also the reference for
// the one the program prints. Tables made up for a single case reach the program as files that
// TempFile keeps for the length of a scope.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    // A file that could not be opened adds nothing here, so the caller gets empty text and the
    // parser's "not valid JSON" reason.
    s << in.rdbuf();
    return s.str();
}

// A status of -1 means that the program could not be started or did not end normally, so it can
// match neither the 0 nor the 2 the tests expect.
struct SimRun {
    int status = -1;
    std::string out;  // stdout and stderr
};

// Paths come from the build; arguments are the tests' own.
SimRun run_sim(const std::string& args) {
    // The program path is quoted, but args goes in as it is so that the shell splits it into
    // words; callers quote the paths inside it. Joining stderr to stdout lets the tests search
    // error messages in the same text.
    const std::string cmd = std::string("'") + SLOT_SIM_PATH + "' " + args + " 2>&1";
    SimRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    // Output is read to its end before pclose, so a long report cannot block the program on a full
    // pipe.
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose returns a wait status, not the exit code, so the code has to be unpacked from it.
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Ties a file's life to a scope, so it is also removed when a failed ASSERT leaves the test early.
class TempFile {
  public:
    explicit TempFile(const std::string& text) {
        // The process id keeps test processes running side by side apart, and the counter
        // separates several files within one process.
        path_ =
            std::filesystem::temp_directory_path() /
            ("slot_table_" + std::to_string(::getpid()) + "_" + std::to_string(next_++) + ".json");
        // The unnamed stream closes at the end of this statement, so the text is on disk before a
        // program is started to read it.
        std::ofstream(path_) << text;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

  private:
    static inline int next_ = 0;
    std::filesystem::path path_;
};

TEST(SlotTable, GameTableIsTheJsonFileAndFitsTheBoard) {
    std::string error;
    auto parsed = parse_slot_table(read_text(SLOT_TABLE_JSON), error);
    ASSERT_TRUE(parsed) << error;
    // The shipped file and the table built into the game must be equal; a change to just one of
    // them fails here.
    EXPECT_EQ(*parsed, game_slot_table());
    const Slot_Table& t = game_slot_table();
    EXPECT_EQ(t.check(), "");
    EXPECT_EQ(t.scores.size(), 9u);
    // Vectors compare by position, so swapping two symbols fails as well as renaming one.
    EXPECT_EQ(t.names,
              (std::vector<std::string>{"cherries", "lemon", "orange", "grapes", "watermelon",
                                        "bell", "star", "diamond", "seven"}));
    // A tenth line would pass here, but the simulator tests below expect exactly nine.
    EXPECT_GE(t.lines.size(), 9u);
    const double rtp = exact_figures(t, 10, static_cast<int>(t.lines.size())).rtp;
    EXPECT_GT(rtp, 0.92);
    EXPECT_LT(rtp, 0.97);
}

TEST(SlotTable, MalformedTablesAreRefusedWithAReason) {
    // A valid part shared by many cases, so that the refusal comes from the fault under test. It
    // fits three reels and one row.
    const std::string lines = R"("lines":[[0,0,0]])";
    // Pairs a table with a fragment of the expected reason. Several sit right at a limit:
    // 3000000000 exceeds the signed 32-bit maximum of 2147483647, and with two rows the valid row
    // numbers are 0 and 1, so 2 and -1 are the nearest wrong ones.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "not valid JSON"},
        {"{\"scores\":[1,2", "not valid JSON"},
        {"[1,2,3]", "must be a JSON object"},
        {R"({"reels":3,"rows":1,)" + lines + "}", "\"scores\""},
        {R"({"scores":[],"reels":3,"rows":1,)" + lines + "}", "no symbols"},
        {R"({"scores":[1,"x"],"reels":3,"rows":1,)" + lines + "}", "\"scores\""},
        {R"({"scores":[1,3000000000],"reels":3,"rows":1,)" + lines + "}", "32-bit"},
        {R"({"scores":[1,2],"names":["a"],"reels":3,"rows":1,)" + lines + "}", "\"names\""},
        {R"({"scores":[1,2],"reels":2,"rows":1,"lines":[[0,0]]})", "\"reels\""},
        {R"({"scores":[1,2],"reels":3.5,"rows":1,)" + lines + "}", "\"reels\""},
        {R"({"scores":[1,2],"reels":3,"rows":0,)" + lines + "}", "\"rows\""},
        {R"({"scores":[1,2],"reels":3,"rows":1,"lines":[]})", "no lines"},
        {R"({"scores":[1,2],"reels":3,"rows":1,"lines":[[0,0]]})", "line 0 has 2 rows"},
        {R"({"scores":[1,2],"reels":3,"rows":2,"lines":[[0,2,0]]})", "uses row 2"},
        {R"({"scores":[1,2],"reels":3,"rows":2,"lines":[[0,-1,0]]})", "uses row -1"},
        {R"({"scores":[1,2],"reels":3,"rows":2,"lines":[0]})", "\"lines\""},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        // Fresh for each case, so a reason left by the previous table cannot satisfy the search.
        std::string error;
        EXPECT_FALSE(parse_slot_table(text, error));
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
}

TEST(SlotSim, SimulatedReturnAgreesWithTheExactOneOnTheGameTable) {
    const SimRun r = run_sim("--json --spins 200000 --seed 11");
    ASSERT_EQ(r.status, 0) << r.out;
    // stderr is part of this text, so a stray warning from the program would break the parse.
    const engine::Json j = engine::parse_json(r.out);
    ASSERT_TRUE(j.is_object()) << r.out;
    // Neither value was passed, so these are the program's defaults; the reference below is
    // computed for the same 10 coins and 9 lines.
    EXPECT_EQ(j["bet"], 10);
    EXPECT_EQ(j["lines"], 9);
    const double exact = j["rtp_exact"].get<double>();
    EXPECT_NEAR(exact, exact_figures(game_slot_table(), 10, 9).rtp, 1e-12);
    EXPECT_GT(exact, 0.92);
    EXPECT_LT(exact, 0.97);
    // Standard error of the mean coins per spin, from the printed variance.
    const double spins = j["spins"].get<double>();
    // Dividing by the bet of 10 turns coins into a share of the bet. A variance of 2000 over
    // 200000 spins would give sqrt(0.01) = 0.1 coins, or 0.01 of the bet.
    const double se = std::sqrt(j["payout_variance"].get<double>() / spins) / 10;
    EXPECT_NEAR(se, j["rtp_standard_error"].get<double>(), 1e-12);
    EXPECT_NEAR(j["rtp_simulated"].get<double>(), exact, 4 * se);
    EXPECT_NEAR(j["total_paid"].get<double>() / j["total_bet"].get<double>(),
                j["rtp_simulated"].get<double>(), 1e-9);
    // Jackpot lines are Poisson-like: within 5 standard deviations.
    const double jp = j["jackpots_expected"].get<double>();
    // A Poisson count has a variance equal to its mean, hence the square root: an expectation of
    // 100 would allow 50 to 150.
    EXPECT_NEAR(j["jackpots"].get<double>(), jp, 5 * std::sqrt(jp));
    EXPECT_GT(j["hit_frequency"].get<double>(), 0.0);
    EXPECT_GT(j["largest_win"].get<double>(), 0.0);
}

TEST(SlotSim, ExactFiguresOfSmallTablesMatchTheirClosedForms) {
    struct Case {
        std::string table;
        std::string args;
        double rtp;
    };
    // The expected returns work out to 2 x 400 / 10 = 80 for the first table and 0.25 x 157.5 / 7
    // = 5.625 for the second.
    const std::vector<Case> cases = {
        // One symbol: every line is a jackpot, 10 x 2^4 x 5 / 2 per line.
        {R"({"scores":[2],"reels":4,"rows":2,"lines":[[0,0,0,0],[1,1,1,1]]})", "--bet 10 --lines 2",
         2 * (10 * 16 * 5 / 2) / 10.0},
        // Two symbols on three reels: a line wins only with all three equal
        // (probability 1/4), each symbol half the time: 7 x 1 x 5 / 1 or 7 x 8 x 5.
        {R"({"scores":[1,2],"reels":3,"rows":1,"lines":[[0,0,0]]})", "--bet 7",
         0.25 * (35 + 280) / 2 / 7.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        TempFile f(c.table);
        const SimRun r = run_sim("--json --spins 40000 --table '" + f.path() + "' " + c.args);
        ASSERT_EQ(r.status, 0) << r.out;
        const engine::Json j = engine::parse_json(r.out);
        ASSERT_TRUE(j.is_object()) << r.out;
        EXPECT_NEAR(j["rtp_exact"].get<double>(), c.rtp, 1e-12);
        const double se = j["rtp_standard_error"].get<double>();
        // With one symbol every spin pays the same, so the standard error is zero and the added
        // 1e-12 is the whole tolerance.
        EXPECT_NEAR(j["rtp_simulated"].get<double>(), c.rtp, 4 * se + 1e-12);
    }
}

TEST(SlotSim, BadInputGetsAClearErrorNotACrash) {
    // The outer array and the object are left open, so this one fails as JSON, while the next is
    // valid JSON with too few rows for its reels.
    TempFile broken(R"({"scores":[1,2],"reels":3,"rows":1,"lines":[[0,0])");
    TempFile short_line(R"({"scores":[1,2],"reels":3,"rows":1,"lines":[[0,0]]})");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--table /nonexistent/table.json", "cannot open table file"},
        {"--table /", "is a folder"},
        {"--table '" + broken.path() + "'", "not valid JSON"},
        {"--table '" + short_line.path() + "'", "line 0 has 2 rows"},
        {"--table", "--table needs a value"},
        {"--spins 0", "--spins must be"},
        {"--spins -5", "--spins must be"},
        {"--spins 12x", "--spins must be"},
        {"--bet 0", "--bet must be"},
        {"--bet 3000000000", "--bet must be"},
        {"--lines 0", "--lines must be"},
        {"--lines 10", "the table has 9 lines"},
        {"--seed -1", "--seed must be"},
        {"--frobnicate", "unknown argument"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args);
        const SimRun r = run_sim(args);
        // Demanding exactly 2 tells a deliberate refusal from both success and a crash.
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    }
}

TEST(SlotSim, TextReportShowsBothFigures) {
    // Both values differ from the defaults of 10 and 9, so the heading shows that the arguments
    // reached the report.
    const SimRun r = run_sim("--spins 2000 --bet 25 --lines 5");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("bet 25 on 5 lines"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("return to player"), std::string::npos);
    EXPECT_NE(r.out.find("simulated"), std::string::npos);
    EXPECT_NE(r.out.find("exact"), std::string::npos);
    EXPECT_NE(r.out.find("largest spin win"), std::string::npos);
}

}  // namespace
