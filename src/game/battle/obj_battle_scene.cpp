#include "src/game/battle/obj_battle_scene.h"

#include <algorithm>
#include <cmath>

#include "platform/app/platform.h"
#include "platform/display/image.h"
#include "src/common/frame/log.h"
#include "src/common/resources/mgr_res.h"
#include "src/common/sprites/asprite.h"
#include "src/common/tui/mgr_tui.h"
#include "src/game/data/cst.h"
#include "src/game/data/mgr_game.h"
#include "src/game/startup/app.h"

namespace bm::game {

double positiveMod(double a, double m) {
    if (m <= 0) return 0;
    double r = std::fmod(a, m);
    if (r < 0) r += m;
    // fmod of a tiny negative number plus m can round up to m itself.
    return r >= m ? 0 : r;
}

namespace {

const std::string kSceneDir = "images/scene/";

std::unique_ptr<gfx::Image> tileImage(App& app, const std::string& file) {
    auto img = app.res().newImage(kSceneDir + file);
    if (!img) {
        app.log().debug("obj_battle_scene: no image", kSceneDir + file);
        return nullptr;
    }
    img->xScale = img->yScale = ObjBattleScene::kTileScale;
    return img;
}

} // namespace

ObjBattleScene::Layer* ObjBattleScene::layer(int number) {
    for (auto& l : layerBG)
        if (l.number == number) return &l;
    return nullptr;
}

std::unique_ptr<ObjBattleScene> ObjBattleScene::create(App& app, std::string_view name) {
    const mgr_game::SceneRecord* rec = app.game().scene(name);
    if (!rec) {
        app.log().debug("obj_battle_scene: no scene record", std::string(name));
        return nullptr;
    }
    std::unique_ptr<ObjBattleScene> bg(new ObjBattleScene());
    bg->sceneName = std::string(name);
    const double cw = app.content().width, ch = app.content().height;

    // Floor row: enough tiles to cover the screen with one to spare on each side of the wrap.
    if (!rec->floor.empty()) {
        auto row = std::make_unique<gfx::Group>();
        int n = static_cast<int>(std::floor(cw / kFloorStep)) + 2;
        for (int i = 1; i <= n; ++i) {
            auto tile = tileImage(app, rec->floor);
            if (!tile) break;
            double w = tile->width() * kTileScale, h = tile->height() * kTileScale;
            tile->x = (i - 1) * w;
            tile->y = h / 2;
            bg->layerFloor.unitWidth = w;
            row->insert(std::move(tile));
        }
        row->x = 0;
        row->y = ch / 2 + cst::CAMERA_OFFSET_Y + rec->floor_offy;
        gfx::Group* raw = row.get();
        bg->insertAt(0, std::move(row));
        bg->layerFloor.group = raw;
    }

    // Parallax layers, stacked above the floor in number order.
    for (int number = 1; number <= 3; ++number) {
        const mgr_game::SceneLayer& src = rec->layers[number - 1];
        if (src.image.empty()) continue;
        Layer layer;
        layer.number = number;
        layer.speed = src.speed;
        layer.depth = src.depth;
        auto group = std::make_unique<gfx::Group>();
        // Six tiles, or as many as it takes to cover a wide screen wherever the wrap puts them.
        int tiles = kLayerTiles;
        for (int j = 1; j <= tiles; ++j) {
            auto tile = tileImage(app, src.image);
            if (!tile) break;
            double w = tile->width() * kTileScale;
            layer.unitWidth = w;
            if (j == 1 && w > 0) tiles = std::max(kLayerTiles, static_cast<int>(std::ceil(cw / w)) + 1);
            tile->x = (j - 1) * w + src.offx;
            tile->y = src.offy;
            group->insert(std::move(tile));
        }
        // The layer's height is its tiles' (decorations may reach above them).
        const double layerHeight = group->height();
        if (!src.sprite.empty() && layer.unitWidth > 0) {
            auto data = app.game().commonSpriteData;
            for (int j = 1; j <= tiles; ++j) {
                auto spr = data ? app.asprite().newSprite(data) : nullptr;
                // A decoration whose animation the data lacks is not shown.
                if (!spr || !spr->isAnimationExists(src.sprite)) {
                    app.log().debug("obj_battle_scene: no decoration", src.sprite);
                    break;
                }
                spr->setAnimation(src.sprite);
                spr->xScale = spr->yScale = kTileScale;
                spr->x = (j - 1) * layer.unitWidth + src.sprite_offx;
                spr->y = src.sprite_offy;
                ASprite* raw = group->insert(std::move(spr));
                raw->play(-1);
                layer.sprites.push_back(raw);
            }
        }
        group->x = 0;
        group->y = (ch - layerHeight) / 2;
        gfx::Group* raw = bg->insert(std::move(group));
        layer.group = raw;
        bg->layerBG.push_back(std::move(layer));
    }

    // Backdrop: covers the content area, a little above its centre, behind everything.
    if (!rec->bg.empty()) {
        if (auto img = app.res().newImage(kSceneDir + rec->bg)) {
            double iw = img->width(), ih = img->height();
            double s = 1;
            if (iw > 0 && ih > 0) {
                // Cover the whole area even though the picture sits 60 above the centre, so
                // no bare strip is left at the bottom of tall screens.
                s = std::max(cw / iw, (ch + 2 * 60) / ih);
                img->xScale = img->yScale = s;
            }
            img->x = cw / 2;
            img->y = ch / 2 - 60;
            const double byHeight = ih > 0 ? (ch + 2 * 60) / ih : 0;
            if (byHeight > 0 && s > kBackdropStretch * byHeight) {
                // A landscape screen would blow the picture up until its horizon drops below the
                // floor: keep the height's scale and repeat it sideways, every other copy mirrored
                // so that the copies meet without a seam.
                auto row = std::make_unique<gfx::Group>();
                const double w = iw * byHeight;
                const int n = static_cast<int>(std::ceil(cw / w / 2)) * 2 + 1;
                for (int k = -(n / 2); k <= n / 2; ++k) {
                    auto copy = k == 0 ? std::move(img) : app.res().newImage(kSceneDir + rec->bg);
                    if (!copy) continue;
                    copy->yScale = byHeight;
                    copy->xScale = (k % 2 == 0 ? 1 : -1) * byHeight;
                    copy->x = cw / 2 + k * w;
                    copy->y = ch / 2 - 60;
                    row->insert(std::move(copy));
                }
                gfx::Group* raw = row.get();
                bg->insertAt(0, std::move(row));
                bg->mapBG = raw->handle();
            } else {
                gfx::Image* raw = img.get();
                bg->insertAt(0, std::move(img));
                bg->mapBG = raw->handle();
            }
        } else {
            app.log().debug("obj_battle_scene: no image", kSceneDir + rec->bg);
        }
    }

    bg->setDistance(1);
    return bg;
}

void ObjBattleScene::setDistance(double d) {
    for (auto& l : layerBG) {
        auto* g = l.group.get();
        if (!g) continue;
        if (l.depth == "back")
            g->toBack();
        else if (l.depth == "front")
            g->toFront();
        g->x = positiveMod(-(d * l.speed), l.unitWidth) - l.unitWidth;
    }
    if (auto* f = layerFloor.group.get()) f->x = positiveMod(-d, layerFloor.unitWidth) - layerFloor.unitWidth;
    distance = d;
    if (auto* b = mapBG.get()) b->toBack();
}

void ObjBattleScene::clear() {
    for (auto& l : layerBG) {
        for (auto* s : gfx::live(l.sprites)) {
            s->clear();
            s->removeSelf();
        }
        l.sprites.clear();
        if (auto* g = l.group.get()) g->removeSelf();
    }
    layerBG.clear();
}

} // namespace bm::game
