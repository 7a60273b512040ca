// The walk over the listed files of one import.
#include "import/batch_driver.h"

#include <string>

#include "common/fixed_text.h"

namespace vesk {

namespace {

// The folder of the request as a fixed text: ".\" when it is empty, and
// ending in a separator, which is added when there is room for it.
void normalise_folder(const char* folder, char* text) {
    copy_c_string(folder, text, folder_length);
    std::size_t length = trimmed_length(text, folder_length);
    if (length == 0) {
        text[0] = '.';
        text[1] = '\\';
        return;
    }
    const char last = text[length - 1];
    if (last != '\\' && last != '/' && length < folder_length) text[length] = '\\';
}

}  // namespace

int32_t run_batch(const QTW_REQUEST& request, const BATCH_SERVICES& host, BATCH& batch) {
    normalise_folder(request.folder, batch.input_folder);
    register_progress(batch.progress, request.progress, request.user_data);
    host.begin_batch();
    batch.conversion.import_failed = 0;
    batch.conversion.last_block_seconds = no_time;

    const int32_t count = request.file_count;
    const std::size_t folder_used = trimmed_length(batch.input_folder, folder_length);
    std::string name;
    for (int32_t i = 1; i <= count; ++i) {
        if (batch.conversion.import_failed != 0) break;
        copy_c_string_at(request.files, count, i, batch.input_path, file_name_length);
        if (trimmed_length(batch.input_path, file_name_length) == 0) continue;
        name.assign(batch.input_folder, folder_used);
        name.append(batch.input_path, file_name_length);
        batch.output_name = convert_file(name, batch.conversion, host.output);
        if (!report_progress(batch.progress, i, batch.output_name.data(), answer_length)) break;
    }

    host.end_batch();
    if (request.result != nullptr) *request.result = host.batch_result();
    return batch.conversion.import_failed != 0 ? 1 : 0;
}

}  // namespace vesk
