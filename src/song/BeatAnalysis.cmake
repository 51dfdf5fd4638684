# Beat grid, beat analysis and tuner: sources of the song library.
target_sources (vn_song PRIVATE
    BeatGrid.cpp BeatGrid.h
    TunerFifo.cpp TunerFifo.h
    Tuner.cpp Tuner.h)
