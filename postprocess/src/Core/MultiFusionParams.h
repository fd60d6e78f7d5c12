#pragma once

namespace VelmPostProcess {

/// The host's options for fusing several scans. They are carried: nothing in the plug-in acts on them.
struct MultiFusionParams {
    // Named as the keys of "setMultiFusionParams".
    bool useCylinder = true;
    float minCylinderRadius = 0.5f;
    float maxCylinderRadius = 1.5f;
    int treeDepth = 10;
    float ptDis = 0.5f;
    int resolutionLevel = 2;
    float samplesPerNode = 4.0f;
    bool writeDensity = false;
    float maxPtDis = 0.0f;
    int minPtNum = 0;
    bool useFusionDirection = false;
    float tsdfWeightThr = 15.0f;
    float dirNormThr = 0.0f;
    float upsampleWeightThr = 1.0f;
    int fusRing = 1;
    bool partialMode = false;
    float partialThr = 6.0f;
    float fusThr = 1.0f;
    bool laserMode = false;

    /// The rest of the option block, which no message sets and nothing reads.
    struct Reserved {
        bool option1 = true;
        float option2 = 0.2f;
        bool option3 = false;
        bool option4 = false;
        float option5 = 0.025f;
        bool option6 = false;
        int option7 = 0;
        float option8 = -0.8f;
        bool option9 = true;
        int option10 = 500;
        bool option11 = false;
        int option12 = 2;
        bool option13 = true;
        bool option14 = false;
        float option15 = 1.0f;
        float option16 = 1.0f;
        float option17 = 1.1f;
    } reserved;
};

} // namespace VelmPostProcess
