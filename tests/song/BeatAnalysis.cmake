# Beat grid, beat analysis and tuner: tests in the song test program.
list (APPEND song_test_sources
    BeatGridTests.cpp
    BeatAnalysisTests.cpp SynthSongs.h
    TunerFifoTests.cpp
    TunerTests.cpp)
