// One file, or an SDS archive.
#include "record_outputs.h"

#include "sds_layout.h"

namespace vesk::mseed {

bool ONE_FILE_OUTPUT::open(const std::string& path, EXISTING existing, std::size_t, std::string& error) {
    return file_.create(path, existing, error);
}

// Static so that it can serve as a plain callback: output() passes `this` as the context. The
// stream and day are ignored because all records go to one file, in the order of the calls.
bool ONE_FILE_OUTPUT::write(void* context, int, int64_t, const char* record, int length) {
    auto* self = static_cast<ONE_FILE_OUTPUT*>(context);
    const std::lock_guard<std::mutex> lock(self->mutex_);
    // After one failure all later writes are refused, so error_ keeps the first cause and no
    // record lands behind a gap.
    if (!self->error_.empty()) return false;
    return self->file_.write(record, static_cast<std::size_t>(length), self->error_);
}

std::string ONE_FILE_OUTPUT::error() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

bool ONE_FILE_OUTPUT::finish(std::string& error) { return file_.put_in_place(error); }

void ONE_FILE_OUTPUT::discard() { file_.discard(); }

// The plan is kept by reference and must outlive this object. streams_ gets its full size here and
// never grows, so references into it stay valid during writes.
SDS_OUTPUT::SDS_OUTPUT(std::string archive, const CONVERT_PLAN& plan, EXISTING existing)
    : archive_(std::move(archive)), plan_(plan), existing_(existing), streams_(plan.streams.size()) {}

// An early look only: create() is given existing_ again when a day's first record arrives.
std::string SDS_OUTPUT::check() const {
    if (existing_ != EXISTING::refuse) return "";
    for (const PLANNED_STREAM& stream : plan_.streams)
        for (int64_t day : stream.days) {
            const std::string path = path_within(archive_, sds_day_path(stream.name, day));
            if (path_taken(path)) return exists_text(path);
        }
    return "";
}

bool SDS_OUTPUT::make_folder(const std::string& folder, std::string& error) {
    const std::lock_guard<std::mutex> lock(folders_mutex_);
    return make_folders(folder, made_folders_, error);
}

// Calls for different streams touch separate STREAM_FILES and share only the folder list; calls
// for the same stream must not overlap, as its entry has no lock.
bool SDS_OUTPUT::write(void* context, int stream, int64_t day, const char* record, int length) {
    auto* self = static_cast<SDS_OUTPUT*>(context);
    STREAM_FILES& files = self->streams_[stream];
    // The null test is needed because current_day starts at 0, which could also be a real day.
    if (files.current == nullptr || files.current_day != day) {
        // Keeps one file open per stream. For days 5, 6, 5, file 5 is created, closed for 6, then
        // reopened, not created anew.
        if (files.current != nullptr && !files.current->close(files.error)) return false;
        files.current = nullptr;
        auto& slot = files.days[day];
        if (slot) {
            if (!slot->reopen(files.error)) return false;
        } else {
            const std::string inside = sds_day_path(self->plan_.streams[stream].name, day);
            const std::string path = path_within(self->archive_, inside);
            // Cuts off the file name while the separators are still '/': "a/b/c" gives "a/b".
            if (!self->make_folder(path_within(self->archive_, inside.substr(0, inside.rfind('/'))), files.error))
                return false;
            slot = std::make_unique<OUTPUT_FILE>();
            if (!slot->create(path, self->existing_, files.error)) return false;
        }
        files.current = slot.get();
        files.current_day = day;
    }
    return files.current->write(record, static_cast<std::size_t>(length), files.error);
}

// Gives the error of the lowest-numbered failed stream, not the earliest in time. It takes no
// lock, so call it once the writes have ended.
std::string SDS_OUTPUT::error() const {
    for (const STREAM_FILES& files : streams_)
        if (!files.error.empty()) return files.error;
    return "";
}

std::vector<std::string> SDS_OUTPUT::finish() {
    std::vector<std::string> errors;
    placed_.assign(streams_.size(), {});
    for (std::size_t s = 0; s < streams_.size(); ++s) {
        streams_[s].current = nullptr;
        // A failure doesn't stop the loop, so some day files can be in place while others are
        // reported.
        for (auto& [day, file] : streams_[s].days) {
            std::string error;
            if (file->put_in_place(error)) placed_[s].push_back(file->path());
            else errors.push_back(error);
        }
    }
    return errors;
}

void SDS_OUTPUT::discard() {
    for (STREAM_FILES& files : streams_) {
        files.current = nullptr;
        // Destroying the files removes their temporaries, which must happen first or the folders
        // below would not be empty.
        files.days.clear();
    }
    // The folders this run made, innermost first, where they stayed empty.
    const std::lock_guard<std::mutex> lock(folders_mutex_);
    for (auto at = made_folders_.rbegin(); at != made_folders_.rend(); ++at) remove_empty_folder(*at);
    made_folders_.clear();
}

// Before finish() placed_ is empty, so the result is too; a negative stream becomes a huge index
// and also gives an empty list.
std::vector<std::string> SDS_OUTPUT::files_of(int stream) const {
    return static_cast<std::size_t>(stream) < placed_.size() ? placed_[stream] : std::vector<std::string>{};
}

}  // namespace vesk::mseed
