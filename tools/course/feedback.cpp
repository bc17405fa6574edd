// How Moodle names a student's file in a download and a feedback upload.
#include "feedback.hpp"

std::string moodle_name(std::string_view full_name) {
  // As Moodle's download names a submission: '_' becomes a blank, then its
  // file-name cleaning drops control characters and & < > " ` | ' : \ /.
  std::string out;
  for (std::size_t i = 0; i < full_name.size(); ++i) {
    const auto c = static_cast<unsigned char>(full_name[i]);
    if (c == 0xC2 && i + 1 < full_name.size() &&
        static_cast<unsigned char>(full_name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(full_name[i + 1]) <= 0x9F) {
      ++i;  // a C1 control, U+0080 to U+009F
      continue;
    }
    if (c < 0x20 || c == 0x7F ||
        std::string_view("&<>\"`|':\\/").find(static_cast<char>(c)) != std::string_view::npos)
      continue;
    out += c == '_' ? ' ' : static_cast<char>(c);
  }
  return out;
}

std::string moodle_feedback_name(std::string_view full_name, std::string_view participant,
                                 std::string_view file) {
  if (participant.empty() || full_name.empty())
    return {};
  return moodle_name(full_name) + "_" + std::string(participant) + "_assignsubmission_file_/" +
         std::string(file);
}
