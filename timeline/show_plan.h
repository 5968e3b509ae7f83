// The show's plan: which music orders each scene state plays, the scene set,
// lights and rates of each state, the rows the first scene's lamps answer,
// where the logo and the finale begin, the fades and the order that ends the
// show. The timeline and the composition play it; the fit report, the
// content build (photographs, map) and the content manifest's checks read
// it from here, so that a change to the plan is made once.
#pragma once

namespace zo3 {

// One scene state: the orders it plays, the scene set it draws (its slot,
// name and the lights the timeline fades in it) and the rates it runs at.
struct StatePlan {
    int slot;
    int lightCount;
    const char* name;
    int firstOrder;
    int lastOrder;
    float cameraRate;  // camera time per show second
    bool cameraJitter;  // the camera jumps 0 or 1 time unit at random (state 3: until the finale)
    float sceneRate;  // scene time per show second
    float fadeRate;  // the fade ramps' change per show second
};

constexpr int kSceneSetCount = 5;
constexpr StatePlan kSceneSets[kSceneSetCount] = {
    {0, 4, "mriz", 0, 3, 2.0f, false, 0.0f, 1.0f},
    {1, 1, "kyvadla", 4, 7, 5.0f, true, 20.0f, 1.0f},
    {2, 1, "sc02", 8, 9, 10.0f, false, 20.0f, 0.25f},
    {3, 1, "sc03", 10, 13, 10.0f, true, 20.0f, 0.25f},
    {4, 1, "jeskyne", 14, 17, 10.0f, false, 20.0f, 0.25f},
};

// Scene time per show second in the states whose scene moves: the rate the
// objects' tracks are imported at.
constexpr float kMovingSceneRate = 20.0f;

// The music order whose start ends the show.
constexpr int kEndOrder = 18;

// A music position the timeline acts on.
struct PlanPosition {
    int order;
    int row;
};

// The logo fades in from this row of its order on (rows above 30 of order 3),
// while the first scene's four lamps burn at full; the last photograph
// (photo 4) from this row of order 13 on, while the scene's light dims.
constexpr PlanPosition kLogoStart = {3, 31};
constexpr PlanPosition kFinaleStart = {13, 31};

// The rows the first scene's lamps answer, in each of its orders: at row 0
// every lamp drops to its dim level (ramp kEveryLamp, held at 0), then each
// lamp's ramp rises (+1) from 0 and falls (-1) from where it stands.
constexpr int kEveryLamp = -1;
struct LampRow {
    int row;
    int ramp;  // 0 ... 3, or kEveryLamp
    int direction;
};
constexpr int kLampRowCount = 9;
constexpr LampRow kLampRows[kLampRowCount] = {
    {0, kEveryLamp, 0}, {6, 0, +1},  {10, 1, +1}, {11, 2, +1}, {12, 3, +1},
    {15, 0, -1},        {24, 1, -1}, {27, 2, -1}, {30, 3, -1},
};
constexpr int kLampOrderCount = kSceneSets[0].lastOrder - kSceneSets[0].firstOrder + 1;

// The fades run at their state's rate: a photograph opens each of states 1
// to 4 at full and fades out; the logo and the last photograph fade in. The
// map's ramp starts this far below 0 as state 4 begins, so that it shows
// only once it has risen past 0.
constexpr float kMapRampStart = -3.0f;
// The level of the finale's scene light before the finale dims it.
constexpr float kFinaleLight = 0.6f;

}  // namespace zo3
