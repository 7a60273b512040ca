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
#include "http_server.h"
#include "index_options.h"
#include "pack_options.h"
#include "serve_index.h"
#include "serve_routes.h"
#include "station_inventory.h"

namespace vesk::tool {

namespace {

// HOST:PORT, [IPV6]:PORT or PORT alone (on 127.0.0.1).
bool split_listen(const std::string& text, std::string& host, uint16_t& port, std::string& error) {
    std::string port_text = text;
    host = "127.0.0.1";
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "--listen: " + text + " is not [ADDRESS]:PORT";
            return false;
        }
        host = text.substr(1, close - 1);
        port_text = text.substr(close + 2);
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        port_text = text.substr(colon + 1);
    }
    if (port_text.empty() || port_text.size() > 5 ||
        port_text.find_first_not_of("0123456789") != std::string::npos || std::stoi(port_text) > 65535) {
        error = "--listen: " + text + ": the port must be a number from 0 to 65535";
        return false;
    }
    port = static_cast<uint16_t>(std::stoi(port_text));
    return true;
}

}  // namespace

int run_serve(const SERVE_OPTIONS& options) {
    const std::string names_error = streams::check_names(options.names);
    if (!names_error.empty()) return usage_error(names_error);
    const std::string pack_error = mseed::check_pack_options(options.pack);
    if (!pack_error.empty()) return usage_error(pack_error);
    if (options.jobs < 0) return usage_error("-j: " + std::to_string(options.jobs) + " is not a thread count");
    if (options.max_samples < 1) return usage_error("--max-samples: give a positive number of samples");
    std::string host, error;
    uint16_t port = 0;
    if (!split_listen(options.listen, host, port, error)) return usage_error(error);

#if defined(__GLIBC__)
    // Answers are sent in chunks of half a megabyte, made and let go on
    // many threads. Under glibc's sliding threshold such blocks come to be
    // taken from each thread's heap, where they stay once let go, and the
    // server grew by tens of megabytes as clients came and went. At a fixed
    // threshold each is mapped on its own and given back when it goes.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    serve::STATION_INVENTORY inventory;
    if (!options.stations_file.empty() && !inventory.load(options.stations_file, error)) {
        std::fprintf(stderr, "vesk: %s\n", error.c_str());
        return 1;
    }

    serve::INDEX_OPTIONS index_options;
    index_options.paths = options.paths;
    index_options.names = options.names;
    index_options.station_from = options.station_from;
    index_options.jobs = mseed::default_jobs();
    const INDEX_CHOICE choice = choose_index(options.paths, options.index_file);
    if (choice.file.empty()) std::fprintf(stderr, "vesk: %s; the index is kept in memory only\n", choice.note.c_str());
    index_options.index_file = choice.file;
    index_options.replace_foreign = choice.replace_foreign;
    serve::INDEX_HOLDER holder(index_options);
    for (const std::string& note : holder.notes()) std::fprintf(stderr, "vesk: %s\n", note.c_str());
    const std::shared_ptr<const serve::SERVE_INDEX> index = holder.current();
    if (!index->names_error.empty()) return usage_error(index->names_error);
    for (const serve::LEFT_OUT_FILE& file : index->left_out)
        std::fprintf(stderr, "vesk: %s: not served: %s\n", file.path.c_str(), file.reason.c_str());
    for (const std::string& line : serve::unknown_coordinates(*index, inventory))
        std::fprintf(stderr, "vesk: %s\n", line.c_str());
    for (const std::string& line : serve::unserved_entries(*index, inventory))
        std::fprintf(stderr, "vesk: %s\n", line.c_str());

    serve::SERVE_SETTINGS settings;
    settings.max_samples = options.max_samples;
    settings.cors_origin = options.cors_origin;
    settings.producer.pack = options.pack;
    settings.producer.jobs = options.jobs > 0 ? options.jobs : mseed::default_jobs();
    const serve::SERVE_ROUTES routes(holder, inventory, settings);
    serve::HTTP_SERVER server(
        serve::HTTP_LIMITS{}, [&routes](const serve::HTTP_REQUEST& request) { return routes.answer(request); },
        [&routes](int status, const std::string& detail, const serve::HTTP_REQUEST& request) {
            return routes.refusal(status, detail, request);
        });
    if (!server.listen(host, port, error)) {
        std::fprintf(stderr, "vesk: %s\n", error.c_str());
        return 1;
    }

    std::size_t files = 0;
    for (const serve::INDEX_STATION& station : index->stations) files += station.plan->files.size();
    const std::string shown_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    const std::string base = "http://" + shown_host + ":" + std::to_string(server.port());
    std::printf("vesk serve: %zu station%s, %zu stream%s from %zu file%s\n", index->stations.size(),
                index->stations.size() == 1 ? "" : "s", index->streams.size(), index->streams.size() == 1 ? "" : "s",
                files, files == 1 ? "" : "s");
    if (holder.persistent())
        std::printf("index %s: %s\n", holder.index_file().c_str(), index::report_text(holder.start_report()).c_str());
    std::printf("serving %s/fdsnws/ (dataselect, station, availability); Ctrl-C stops\n", base.c_str());
    std::printf("  browser:     %s/\n", base.c_str());
    std::printf("  ObsPy:       Client(\"%s\")\n", base.c_str());
    std::printf("  seisplotjs:  new fdsndataselect.DataSelectQuery().protocol(\"http:\").host(\"%s\").port(%u)\n",
                host.c_str(), static_cast<unsigned>(server.port()));
    std::fflush(stdout);

    // New files, files that grew, changed or vanished are in the answers
    // within a few seconds.
    std::atomic<bool> stopped{false};
    std::thread watcher([&] { holder.watch([&stopped] { return stopped.load(); }); });
    server.run(true);
    stopped = true;
    watcher.join();
    std::printf("vesk serve: stopped\n");
    return 0;
}

COMMAND add_serve_command(CLI::App& vesk) {
    auto options = std::make_shared<SERVE_OPTIONS>();
    CLI::App* command = vesk.add_subcommand(
        "serve", "Answer FDSN web services (dataselect, station, availability) from recordings as they lie");
    command->add_option("--listen", options->listen, "HOST:PORT to listen on; other machines reach it only if told")
        ->capture_default_str();
    command->add_option("--stations", options->stations_file,
                        "Station metadata in the station service's text format: coordinates, elevation, depth, "
                        "site names, orientation, sensitivity");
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
    command->add_option("paths", options->paths, "Recordings, and folders searched for *.0?? to *.9??")->required();
    command->footer(
        "Files are taken from the index (read again only where they changed) and watched: new files,\n"
        "files that grew, changed or vanished are in the answers within a few seconds, without a\n"
        "restart. Nothing but the files found is ever opened, and nothing is written into their\n"
        "folders. SIGINT or SIGTERM stops accepting, ends running answers after whole records and\n"
        "exits 0.");
    return {command, [options] { return run_serve(*options); }};
}

}  // namespace vesk::tool
