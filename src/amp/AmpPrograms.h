#pragma once

#include <cstdint>

/*  The built-in amp's constant tables: the models' names, descriptions,
    cabinet texts and colours, and the ten factory programs. Read by the
    processor and its editor on the message thread.
*/

struct ModelInfo
{
    const char* name;
    const char* description;
    const char* cabinet;
    std::uint32_t colour;   ///< ARGB
};

/** A factory program; values on the knobs' 0..10 scale. Programs set
    neither volume nor cabinet. */
struct FactoryProgram
{
    const char* name;
    int instrument;         ///< 0 guitar, 1 bass
    int model;
    float gain;
    float tone;
    float reverbOrComp;
};

extern const ModelInfo guitarModels[4];
extern const ModelInfo bassModels[3];
extern const FactoryProgram factoryPrograms[10];

constexpr int numGuitarModels = 4;
constexpr int numBassModels = 3;
constexpr int numFactoryPrograms = 10;

/** instrument 1 selects the bass models, anything else the guitar models;
    the model index is limited to the table. */
const ModelInfo& getModelInfo (int instrument, int model);
