# Song loading: decoders, loudness and sample-rate conversion.
pkg_check_modules (VN_SONG_DECODERS REQUIRED IMPORTED_TARGET
    opusfile libavformat libavcodec libavutil)

target_sources (vn_song PRIVATE
    Loading.cpp LargeBuffers.h
    AudioFormats.cpp AudioFormats.h
    Loudness.cpp Loudness.h
    Resampling.cpp Resampling.h
    OpusAudioFormat.cpp OpusAudioFormat.h
    FFmpegAudioFormat.cpp FFmpegAudioFormat.h)

target_link_libraries (vn_song PRIVATE PkgConfig::VN_SONG_DECODERS)
