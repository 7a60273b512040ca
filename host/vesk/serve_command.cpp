// vesk serve: the command line, the index and its refresh, the server.
#include "serve_command.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "convert_engine.h"
#include "data_channels.h"
#include "digest_auth.h"
#include "http_server.h"
#include "index_options.h"
#include "listen_addresses.h"
#include "pack_options.h"
#include "serve_index.h"
#include "serve_routes.h"
#include "station_inventory.h"
#include "stations_option.h"

namespace vesk::tool {

namespace {

// HOST:PORT, [IPV6]:PORT or PORT alone (on 127.0.0.1).
bool split_listen(const std::string& text, std::string& host, uint16_t& port, std::string& error) {
    std::string port_text = text;
    host = "127.0.0.1";
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // The length is tested before the character after the bracket is read, so "[::1]" with
        // nothing behind it is refused here.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "--listen: " + text + " is not [ADDRESS]:PORT";
            return false;
        }
        host = text.substr(1, close - 1);
        // The port starts two characters on, past the bracket and its colon. In "[::1]:8080" the
        // bracket is at 4, the address is the 3 characters from 1, and the port begins at 6.
        port_text = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        // The last colon divides the text, so "::1:8080" without brackets is read as host ::1 and
        // port 8080. ":8080" gives an empty host, not 127.0.0.1.
        host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
    }
    // The order of these tests matters: stoi throws on text without digits and on numbers too
    // large for an int, and by the time it runs the text is one to five digits. "99999" gets that
    // far and fails on the range; signs and spaces fail on the digits.
    if (port_text.empty() || port_text.size() > 5 ||
        port_text.find_first_not_of("0123456789") != std::string::npos || std::stoi(port_text) > 65535) {
        error = "--listen: " + text + ": the port must be a number from 0 to 65535";
        return false;
    }
    port = static_cast<uint16_t>(std::stoi(port_text));
    return true;
}

// The stations anyone can read and those that need a login, for the
// line a server reachable from other machines prints.
std::string exposure_line(const serve::SERVE_INDEX& index, const serve::RESTRICTION& restriction, bool logins) {
    // Each station lands in exactly one list by how many of its streams are closed: none makes it
    // open, all of them locked, anything between partly. With 3 streams of which 1 is closed, it
    // is partly.
    std::string open, locked, partly;
    for (const serve::INDEX_STATION& station : index.stations) {
        std::size_t closed = 0;
        for (const int s : station.streams) {
            const streams::STREAM_NAME& name = index.streams[s].name;
            // The bool adds 0 or 1, so closed ends as the number of this station's streams that
            // need a login.
            closed += restriction.closed(name.network, name.station, name.location, name.channel);
        }
        const std::string code = station.network + "." + station.code;
        // The test for none closed comes first, so a station without streams counts as open,
        // although 0 also equals its stream count.
        std::string& list = closed == 0 ? open : closed == station.streams.size() ? locked : partly;
        list += (list.empty() ? "" : ", ") + code;
    }
    std::string line = "anyone who reaches this port can read " + (open.empty() ? std::string("no station") : open);
    if (!partly.empty()) line += " and some channels of " + partly;
    if (!locked.empty() || !partly.empty()) {
        // With XX.A locked and XX.B partly closed, this reads "XX.A, the other channels of XX.B".
        // The separator is added only when both lists hold something.
        const std::string rest = locked + (locked.empty() || partly.empty() ? "" : ", ") +
                                 (partly.empty() ? "" : "the other channels of " + partly);
        // The singular verb fits only one locked station and no partly closed one. A comma in
        // locked means at least two codes were joined there.
        const bool one = partly.empty() && locked.find(',') == std::string::npos;
        line += "; " + rest + (logins ? (one ? " needs a login" : " need a login") : ": nobody can read (no --users)");
    }
    return line;
}

}  // namespace

// Runs in four stages: check the options, load users and metadata, build the index and the routes,
// then listen and serve until stopped. The routes, the server and the watcher work on locals of
// this function through references and pointers, so these must live until the server has ended and
// the watcher is joined. Bad option values answer 2; files that cannot be loaded and an address
// that cannot be listened on answer 1.
int run_serve(const SERVE_OPTIONS& options) {
    const std::string names_error = streams::check_names(options.names);
    if (!names_error.empty()) return usage_error(names_error);
    const std::string pack_error = mseed::check_pack_options(options.pack);
    if (!pack_error.empty()) return usage_error(pack_error);
    // The command line sets no range for -j, so a negative count is caught here. 0 passes and is
    // replaced by the default when the settings are filled.
    if (options.jobs < 0) return usage_error("-j: " + std::to_string(options.jobs) + " is not a thread count");
    if (options.max_samples < 1) return usage_error("--max-samples: give a positive number of samples");
    std::string host, error;
    uint16_t port = 0;
    if (!split_listen(options.listen, host, port, error)) return usage_error(error);
    if (options.nonce_lifetime_s < 1) return usage_error("--nonce-lifetime: give a positive number of seconds");
    serve::RESTRICTION restriction;
    // Patterns are added one by one, and the first bad one stops the start, so the server does not
    // come up with part of its restrictions.
    for (const std::string& pattern : options.restricted)
        if (!restriction.add_pattern(pattern, error)) return usage_error(error);
    serve::HTDIGEST_USERS users;
    if (!options.users_file.empty() && !users.load(options.users_file, error)) {
        std::fprintf(stderr, "vesk: %s\n", error.c_str());
        return 1;
    }

#if defined(__GLIBC__)
    // Answers are sent in chunks of half a megabyte, made and let go on
    // many threads. Under glibc's sliding threshold such blocks come to be
    // taken from each thread's heap, where they stay once let go, and the
    // server grew by tens of megabytes as clients came and went. At a fixed
    // threshold each is mapped on its own and given back when it goes.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    // The user's metadata, refused at start when a file is bad. The files
    // in the station text format are also read on their own, for the
    // pieces that take a stations file.
    metadata::STATION_METADATA station_metadata;
    // Loaded before the index is built, because both the restrictions and the checks against the
    // recordings need it.
    if (!load_stations_or_say(options.stations_files, station_metadata)) return 1;
    serve::STATION_INVENTORY inventory;
    for (const metadata::METADATA_FILE& file : station_metadata.files)
        if (!file.station_xml && !inventory.load(file.path, error)) {
            std::fprintf(stderr, "vesk: %s\n", error.c_str());
            return 1;
        }
    // Channels the metadata close need a login, as --restricted ones do.
    bool any_closed = false;
    // Once one closed channel is found, the short circuit spares the remaining lookups. The answer
    // only decides whether the rule below is added at all.
    for (const metadata::METADATA_NETWORK& network : station_metadata.networks)
        for (const metadata::METADATA_STATION& station : network.stations)
            for (const metadata::METADATA_CHANNEL& channel : station.channels)
                any_closed = any_closed || station_metadata.channel_closed(network.code, station.code,
                                                                           channel.location_code, channel.code);
    // The rule asks the metadata anew for each channel instead of copying a list. It holds
    // station_metadata by reference, so that object has to outlive every question put to
    // restriction.
    if (any_closed)
        restriction.add_closed([&station_metadata](const std::string& network, const std::string& station,
                                                   const std::string& location, const std::string& channel) {
            return station_metadata.channel_closed(network, station, location, channel);
        });

    // The holder owns the index and later refreshes it from the watcher thread.
    serve::INDEX_HOLDER holder(
        served_index_options(options.paths, options.names, options.station_from, options.index_file));
    for (const std::string& note : holder.notes()) std::fprintf(stderr, "vesk: %s\n", note.c_str());
    // This shared_ptr keeps one state of the index alive for the startup checks and the counts
    // printed below. It is not what requests are answered from: the routes get the holder itself.
    const std::shared_ptr<const serve::SERVE_INDEX> index = holder.current();
    if (!index->names_error.empty()) return usage_error(index->names_error);
    for (const serve::LEFT_OUT_FILE& file : index->left_out)
        std::fprintf(stderr, "vesk: %s: not served: %s\n", file.path.c_str(), file.reason.c_str());
    {
        // What the checks find in the metadata against the recordings, in
        // a few lines; vesk stations lists every finding.
        for (const std::string& line : metadata::summarise_metadata(*index, station_metadata, options.names, 3))
            std::fprintf(stderr, "vesk: %s\n", line.c_str());
    }
    for (const std::string& line : serve::unserved_entries(*index, inventory))
        std::fprintf(stderr, "vesk: %s\n", line.c_str());

    serve::SERVE_SETTINGS settings;
    settings.max_samples = options.max_samples;
    settings.cors_origin = options.cors_origin;
    settings.producer.pack = options.pack;
    // 0 stands for no -j and becomes the packer's own default. With -j 3 each dataselect answer
    // gets 3 packing threads.
    settings.producer.jobs = options.jobs > 0 ? options.jobs : mseed::default_jobs();
    serve::DIGEST_SETTINGS digest_settings;
    digest_settings.nonce_lifetime_s = options.nonce_lifetime_s;
    // Stays null without --users, and that null is what later code tests: it drops the logins line
    // and makes the exposure line say that nobody can read the closed channels. With --users the
    // guard gets a random secret drawn at this start.
    std::unique_ptr<serve::DIGEST_GUARD> logins;
    if (!options.users_file.empty())
        logins = std::make_unique<serve::DIGEST_GUARD>(users, digest_settings, serve::DIGEST_GUARD::random_secret());
    // Addresses of locals are handed over, not copies. By now the restriction holds both the
    // --restricted patterns and the metadata's closed channels, so the routes are made with the
    // full set.
    settings.restriction = &restriction;
    settings.metadata = &station_metadata;
    settings.logins = logins.get();
    settings.log = [](const std::string& line) { std::fprintf(stderr, "vesk serve: %s\n", line.c_str()); };
    const serve::SERVE_ROUTES routes(holder, inventory, settings);
    // Both callbacks hold routes by reference. Since routes is declared first, it is destroyed
    // after the server, and neither callback can outlast it.
    serve::HTTP_SERVER server(
        serve::HTTP_LIMITS{}, [&routes](const serve::HTTP_REQUEST& request) { return routes.answer(request); },
        [&routes](int status, const std::string& detail, const serve::HTTP_REQUEST& request) {
            return routes.refusal(status, detail, request);
        });
    // Listening comes before anything is printed, so the addresses shown belong to a port that is
    // really held. A failure returns before the watcher thread exists, so there is nothing to
    // join.
    if (!server.listen(host, port, error)) {
        std::fprintf(stderr, "vesk: %s\n", error.c_str());
        return 1;
    }

    std::size_t files = 0;
    for (const serve::INDEX_STATION& station : index->stations) files += station.plan->files.size();
    // Asked of the server and not taken from the option, because with port 0 the system picks a
    // free port and only the server knows which.
    const std::string port_text = std::to_string(server.port());
    const std::string shown_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    // A wildcard address is no address to open: the machine's name and
    // addresses are.
    std::vector<std::string> reachable;
    if (serve::any_address(host)) {
        const std::string name = serve::machine_name();
        if (!name.empty()) reachable.push_back(name);
        for (const std::string& address : serve::machine_addresses(host)) reachable.push_back(address);
    }
    // The machine's name comes first when it is known, then its addresses. With neither, or with a
    // definite host, the host from --listen is shown.
    const std::string base = "http://" + (reachable.empty() ? shown_host : reachable.front()) + ":" + port_text;
    std::printf("vesk serve: %zu station%s, %zu stream%s from %zu file%s\n", index->stations.size(),
                index->stations.size() == 1 ? "" : "s", index->streams.size(), index->streams.size() == 1 ? "" : "s",
                files, files == 1 ? "" : "s");
    if (holder.persistent())
        std::printf("index %s: %s\n", holder.index_file().c_str(), index::report_text(holder.start_report()).c_str());
    std::printf("serving %s/fdsnws/ (dataselect, station, availability); Ctrl-C stops\n", base.c_str());
    std::printf("  browser:     %s/\n", base.c_str());
    // Starts at 1 because the first entry is already in the browser line above.
    for (std::size_t i = 1; i < reachable.size(); ++i)
        std::printf("               http://%s:%s/\n", reachable[i].c_str(), port_text.c_str());
    if (logins)
        std::printf("  logins:      %zu user%s of realm \"%s\" (HTTP Digest) at %s/fdsnws/dataselect/1/queryauth and "
                    "the page\n",
                    users.users(), users.users() == 1 ? "" : "s", users.realm().c_str(), base.c_str());
    // Printed only when the address can be reached from outside this machine, where it matters who
    // can read what.
    if (!serve::loopback_only(host)) std::printf("  %s\n", exposure_line(*index, restriction, logins != nullptr).c_str());
    std::printf("  ObsPy:       Client(\"%s\")\n", base.c_str());
    std::printf("  seisplotjs:  new fdsndataselect.DataSelectQuery().protocol(\"http:\").host(\"%s\").port(%u)\n",
                reachable.empty() ? host.c_str() : reachable.front().c_str(), static_cast<unsigned>(server.port()));
    // run() blocks until the server stops. Without the flush, output going to a pipe or a log file
    // could stay in the buffer all that time.
    std::fflush(stdout);

    // New files, files that grew, changed or vanished are in the answers
    // within a few seconds.
    std::atomic<bool> stopped{false};
    // The watcher keeps the holder's index fresh beside the server and ends once the function it
    // was given answers true. The flag is atomic because this thread sets it while the watcher
    // reads it.
    std::thread watcher([&] { holder.watch([&stopped] { return stopped.load(); }); });
    server.run(true);
    // The flag is set before the join, since otherwise the watcher would have no reason to end and
    // join would wait for ever. The join itself is needed too: destroying a thread that is still
    // joinable ends the process.
    stopped = true;
    watcher.join();
    std::printf("vesk serve: stopped\n");
    return 0;
}

// The defaults in SERVE_OPTIONS are the command's defaults. Number ranges are mostly left to
// run_serve, which also covers callers that fill the options without the command line.
COMMAND add_serve_command(CLI::App& vesk) {
    auto options = std::make_shared<SERVE_OPTIONS>();
    CLI::App* command = vesk.add_subcommand(
        "serve", "Answer FDSN web services (dataselect, station, availability) from recordings as they lie");
    command->add_option("--listen", options->listen, "HOST:PORT to listen on; other machines reach it only if told")
        ->capture_default_str();
    add_stations_option(command, options->stations_files,
                        "served with the data by the station service (coordinates, orientation, sensors, responses)");
    add_station_from_option(command, options->station_from);
    add_name_options(command, options->names);
    add_pack_options(command, options->pack);
    command->add_option("--max-samples", options->max_samples,
                        "Samples one dataselect request may hold; more is refused with 413 before anything is sent")
        ->capture_default_str();
    command->add_option("--cors", options->cors_origin,
                        "Origin allowed to read the answers from a browser page (Access-Control-Allow-Origin), or *");
    command->add_option("-j,--jobs", options->jobs,
                        "Packing threads of each dataselect answer (default: the processors this process may use)");
    add_index_option(command, options->index_file);
    // take_all gathers repeated options, and allow_extra_args(false) lets each take a single
    // value. Without the latter, "--restricted XX.A.*.* data" would take the folder as a second
    // pattern and leave no paths.
    command->add_option("--restricted", options->restricted,
                        "NET.STA.LOC.CHA (wildcards * and ?, -- for the empty location) of channels only logged-in "
                        "users may read; repeatable")
        ->take_all()
        ->allow_extra_args(false);
    command->add_option("--users", options->users_file,
                        "Who may log in to read restricted channels: an htdigest file (user:realm:HA1, made with "
                        "htdigest); logins are HTTP Digest at /fdsnws/dataselect/1/queryauth and on the page");
    command->add_option("--nonce-lifetime", options->nonce_lifetime_s,
                        "Seconds a login challenge may be answered; later answers are told it is stale")
        ->capture_default_str();
    command->add_option("paths", options->paths, "Recordings, and folders searched for *.0?? to *.9??")->required();
    command->footer(
        "Files are taken from the index (read again only where they changed) and watched: new files,\n"
        "files that grew, changed or vanished are in the answers within a few seconds, without a\n"
        "restart. Nothing but the files found is ever opened, and nothing is written into their\n"
        "folders. SIGINT or SIGTERM stops accepting, ends running answers after whole records and\n"
        "exits 0.");
    // The callback shares ownership of the options, which are filled only when the command line is
    // parsed.
    return {command, [options] { return run_serve(*options); }};
}

}  // namespace vesk::tool
