// Writing synthetic recordings.
#include "synth_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "command.h"
#include "output_file.h"
#include "tool_paths.h"

namespace vesk::tool {

// Turns typed options into a SYNTH and writes it out as a recording. parse_seconds reads decimal
// seconds into whole nanoseconds without going through floating point, which could not hold
// present-day times to the nanosecond. add_synth_command gathers the raw text, converts it only
// when the command runs, and passes the result to run_synth, which writes through an OUTPUT_FILE
// and puts it in place at the end.
bool parse_seconds(const std::string& text, int64_t& nanoseconds) {
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++at;
    int64_t whole = 0;
    std::size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        if (whole > 9000000000) return false;  // past what 64-bit nanoseconds hold
        whole = whole * 10 + (text[at] - '0');
    }
    int64_t fraction = 0;
    // The first decimal is worth 100000000 ns and each further one a tenth of that. After the
    // ninth the scale is 0, so more decimals are accepted but add nothing.
    int64_t scale = 100000000;
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
        }
    }
    // Digits are counted on both sides of the point, so "5." and ".5" pass while "." and "-" do
    // not. Text left over, as in "1.5x", is refused too, and nanoseconds is then left untouched.
    if (digits == 0 || at != text.size()) return false;
    // The sign is applied after the fraction is added, so "-1.25" becomes -1250000000 and not
    // -750000000.
    nanoseconds = whole * 1000000000 + fraction;
    if (negative) nanoseconds = -nanoseconds;
    return true;
}

int run_synth(const SYNTH& synth, const std::string& path, bool force) {
    const auto fail = [&path](const std::string& why) {
        std::fprintf(stderr, "vesk: %s: %s\n", path.c_str(), why.c_str());
        return 1;
    };
    const std::filesystem::path final_path = file_path(path);
    // Refuses early, before time is spent on writing; put_in_place checks again, because the file
    // may appear in the meantime.
    if (!force && path_taken(final_path)) return fail("exists (use --force to overwrite)");
    OUTPUT_FILE output;
    std::string error;
    if (!output.create(final_path, error)) return fail("cannot be written: " + error);
    bool written;
    {
        // Scoped to the write alone. The callback answers false after an interrupt, which tells
        // write_synthetic to stop.
        INTERRUPT_CATCHER catcher;
        // Cleared so that the message for a failed write does not report an error left by an
        // earlier call.
        errno = 0;
        written = write_synthetic(output.stream(), synth, [] { return !interrupted(); });
    }
    // Tested before written, since a write stopped by an interrupt would otherwise be reported as
    // a failure with an unrelated errno.
    if (interrupted()) return fail("interrupted; nothing written");
    if (!written) return fail(std::string("cannot be written: ") + std::strerror(errno));
    switch (output.put_in_place(force, error)) {
        case OUTPUT_FILE::PLACING::placed: return 0;
        case OUTPUT_FILE::PLACING::exists: return fail("exists, put there while synth wrote (use --force to overwrite)");
        // Leaves the switch for the return below, which adds the reason put_in_place stored in
        // error.
        case OUTPUT_FILE::PLACING::failed: break;
    }
    return fail("cannot be written: " + error);
}

COMMAND add_synth_command(CLI::App& vesk) {
    // The options as typed; turned into a SYNTH when the command runs.
    struct SYNTH_LINE {
        SYNTH synth;
        std::string path, start = "1766361600", magic = "tolb", damage = "none", event = "150";
        // Kept as an int for parsing and narrowed to 8 bits when the command runs; the 0 to 255
        // range check makes that cast lossless.
        int channel_mask = SYNTH{}.channel_mask;
        bool force = false;
    };
    auto line = std::make_shared<SYNTH_LINE>();
    // Options with a plain numeric type are bound straight to the SYNTH inside line, which the
    // returned lambda keeps alive. The others wait as text or int and are converted there.
    SYNTH& synth = line->synth;
    CLI::App* command = vesk.add_subcommand("synth", "Write a synthetic recording");
    command->add_option("--channels", line->channel_mask, "Channel mask, 0 to 0xFF (bit count = channels)")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    command->add_option("--rate", synth.rate, "Samples per second of each channel")
        ->check(CLI::Range(0, 35791394))
        ->capture_default_str();
    command->add_option("--minutes", synth.minutes, "Blocks of one minute")
        ->check(CLI::Range(0, 1000000))
        ->capture_default_str();
    command->add_option("--start", line->start, "Start time in seconds since the epoch (decimals allowed)")
        ->capture_default_str();
    command->add_option("--magic", line->magic, "Block magic: tolb or seismic")
        ->check(CLI::IsMember({"tolb", "seismic"}))
        ->capture_default_str();
    command->add_option("--untimed", synth.untimed, "Leading blocks whose head carries no valid time")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    command->add_option("--damage", line->damage, "Damage: none, cut-data, short-head, garbage, wrong-magic")
        ->check(CLI::IsMember({"none", "cut-data", "short-head", "garbage", "wrong-magic"}))
        ->capture_default_str();
    command->add_option("--event", line->event, "Seconds from the start to the event (negative: before it), or none")
        ->capture_default_str();
    command->add_option("--seed", synth.seed, "Seed of the background noise")->capture_default_str();
    command->add_option("--aux", synth.aux_value, "The head's aux value")->capture_default_str();
    command->add_option("--fixed1", synth.aux_fixed_1, "The head's first fixed-point value")
        ->capture_default_str();
    command->add_option("--fixed2", synth.aux_fixed_2, "The head's second fixed-point value")
        ->capture_default_str();
    command->add_flag("--force", line->force, "Overwrite an existing file");
    command->add_option("file", line->path, "The recording to write")->required();
    return {command, [line] {
        // Works on a copy, so the parsed line stays as typed.
        SYNTH synth = line->synth;
        const std::string &start = line->start, &magic = line->magic, &damage = line->damage,
                          &event = line->event;
        const int channel_mask = line->channel_mask;
        synth.channel_mask = static_cast<uint8_t>(channel_mask);
        // The parser admits only two names, so anything but "seismic" is "tolb".
        synth.magic = magic == "seismic" ? magic_seismic : magic_tolb;
        if (!parse_seconds(start, synth.start_ns)) return usage_error("--start: not a time in seconds: " + start);
        if (event == "none") {
            // Clears the time so that the synthetic recording is given no event, whatever default
            // the SYNTH came with.
            synth.event_s.reset();
        } else {
            // stod throws both for text without a number and for a value out of range; each
            // becomes a usage error before any file is created.
            try {
                synth.event_s = std::stod(event);
            } catch (const std::exception&) {
                return usage_error("--event: not a number of seconds: " + event);
            }
        }
        const std::map<std::string, DAMAGE> damages = {{"none", DAMAGE::none},
                                                       {"cut-data", DAMAGE::cut_data},
                                                       {"short-head", DAMAGE::short_head},
                                                       {"garbage", DAMAGE::garbage},
                                                       {"wrong-magic", DAMAGE::wrong_magic}};
        // at() finds its key because the --damage check admits just these five names. A new kind
        // of damage has to be added to both lists, or at() throws.
        synth.damage = damages.at(damage);
        return run_synth(synth, line->path, line->force);
    }};
}

}  // namespace vesk::tool
