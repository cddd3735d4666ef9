#pragma once
// Failure texts shared by the resumable jobs.

namespace Framework::Inner {

// The temporary file does not hold exactly the announced length (the delete flag is set).
inline constexpr char kLengthMismatchText[] = "下载的资源大小不正确！";
// The HEAD answer gave no length to resume against (the stored part is kept).
inline constexpr char kNoUsableLengthText[] = "服务器的 HEAD 应答没有可用的 Content-Length，无法确定资源大小！";

}  // namespace Framework::Inner
