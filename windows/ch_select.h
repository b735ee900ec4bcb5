// Mouse selection and grabbing: what the event dispatch needs of them.
// Until they land a press selects nothing and grabs nothing.
#pragma once

struct Disco;
struct KivaroEvent;
struct Vindo;

void PointSelectWaitMouseUp(KivaroEvent *event, Disco *disco, Vindo *vindo, int tool, double x,
                            double y);
void GrabWithMouse(KivaroEvent *event, Disco *disco, double x, double y);
