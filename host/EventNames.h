/*
 * Gives each script callback name a compile-time constant and lists them all in one table. A
 * constant can be passed straight to EventManager as the callback name, where its text is the
 * registry key, while All lets code walk the whole set without naming each member. The two parts
 * are kept in step by hand, so a new callback needs both a constant and an entry in All.
 * EventNames.cpp includes this table and stops the build when two entries share a constant name or
 * a value.
 */
#pragma once
// The fixed table of script callback names. The game start registers every entry against the
// script function of the same name, in declaration order (see `EventNames::All`).

#include <array>
#include <string_view>

// Holds names only. Nothing here records which arguments a callback takes: that is decided by the
// EventManager overload the raiser picks, and the script function has to expect the same list.
// Values are compared exactly, including case, so changing one means renaming the script function
// as well.
class EventNames {
public:
  // The views point at string literals, which live as long as the program, so they can be stored
  // or passed on without copying. Their fixed text address also suits EventManager's lookup cache,
  // which picks its slot by where the caller's text lies.
  static constexpr std::string_view CALLBACK_WEBSOCKET_NETWORK_MESSAGE_RESPONSE = "callback_websocket_network_message_response";
  static constexpr std::string_view CALLBACK_NETWORK_CONNECTED = "callback_network_connected";
  // The previous name is the beginning of this one, but they cannot be confused: lookups compare
  // whole names, here 34 characters against 26.
  static constexpr std::string_view CALLBACK_NETWORK_CONNECTED_FAILURE = "callback_network_connected_failure";
  static constexpr std::string_view CALLBACK_NETWORK_CLOSE = "callback_network_close";
  static constexpr std::string_view CALLBACK_NETWORK_PONG = "callback_network_pong";
  static constexpr std::string_view CALLBACK_HTTP_NETWORK_MESSAGE_RESPONSE = "callback_http_network_message_response";
  static constexpr std::string_view CALLBACK_HTTP_NETWORK_ERROR_RESPONSE = "callback_http_network_error_response";
  // The SDK pair is declared error first, then message, the reverse of the plain HTTP pair above.
  // All repeats this order, so moving a line here means moving its entry there.
  static constexpr std::string_view CALLBACK_SDK_HTTP_NETWORK_ERROR_RESPONSE = "callback_sdk_http_network_error_response";
  static constexpr std::string_view CALLBACK_SDK_HTTP_MESSAGE_RESPONSE = "callback_sdk_http_message_response";
  static constexpr std::string_view CALLBACK_BULLET_MEMBER_COLLISION = "callback_bullet_member_collision";
  // The value ends in "_Exit" with a capital E, unlike the other values. A script function spelled
  // with "_exit" would be a different name and would not be found under this one.
  static constexpr std::string_view CALLBACK_BULLET_MEMBER_COLLISION_EXIT = "callback_bullet_member_collision_Exit";
  static constexpr std::string_view CALLBACK_BULLET_OBSTACLE_COLLISION = "callback_bullet_obstacle_collision";
  static constexpr std::string_view CALLBACK_BULLET_GROUND_OR_WALL_COLLISION = "callback_bullet_ground_or_wall_collision";
  static constexpr std::string_view CALLBACK_MEMBER_MEMBER_COLLISION = "callback_member_member_collision";
  static constexpr std::string_view CALLBACK_MEMBER_ENTRANCE_COLLISION = "callback_member_entrance_collision";
  static constexpr std::string_view CALLBACK_MEMBER_OBSTACLE_COLLISION = "callback_member_obstacle_collision";
  static constexpr std::string_view CALLBACK_WEAPON_MEMBER_COLLISION = "callback_weapon_member_collision";
  // Separate from CALLBACK_CREATE_GAME_OBSTACLE further down; the two values differ only in
  // "custom" and "game".
  static constexpr std::string_view CALLBACK_CREATE_CUSTOM_OBSTACLE = "callback_create_custom_obstacle";
  static constexpr std::string_view CALLBACK_CREATE_GAME_SCENE = "callback_create_game_scene";
  // "in_visible" is two words in both the constant and the value, so the script function needs
  // that extra underscore too.
  static constexpr std::string_view CALLBACK_MEMBER_ON_BECAME_IN_VISIBLE = "callback_member_on_became_in_visible";
  static constexpr std::string_view CALLBACK_MEMBER_ON_BECAME_VISIBLE = "callback_member_on_became_visible";
  static constexpr std::string_view CALLBACK_AI_MOVE_TARGET_FINISH = "callback_ai_move_target_finish";
  static constexpr std::string_view CALLBACK_UI_BOAT_SWITCH = "callback_ui_boat_switch";
  static constexpr std::string_view CALLBACK_UI_OUT_IN = "callback_ui_out_in";
  static constexpr std::string_view CALLBACK_INIT_HALL_UI_CTRL = "callback_init_hall_ui_ctrl";
  static constexpr std::string_view CALLBACK_MEMBER_ANIMATION = "callback_member_animation";
  // Extends the name above with "_alert" and is a registry entry of its own; raising one does not
  // raise the other.
  static constexpr std::string_view CALLBACK_MEMBER_ANIMATION_ALERT = "callback_member_animation_alert";
  static constexpr std::string_view CALLBACK_LOAD_VIDEO = "callback_load_video";
  static constexpr std::string_view CALLBACK_PLAY_VIDEO = "callback_play_video";
  static constexpr std::string_view CALLBACK_SPLASH_VIDEO = "callback_splash_video";
  static constexpr std::string_view CALLBACK_FULL_VIDEO = "callback_full_video";
  static constexpr std::string_view CALLBACK_ON_APPLICATION_PAUSE = "callback_on_application_pause";
  static constexpr std::string_view CALLBACK_ON_APPLICATION_FOCUS = "callback_on_application_focus";
  // The value has no "callback_" prefix, so code that picks out callbacks by that prefix would
  // miss this one.
  static constexpr std::string_view CALLBACK_UPDATE_GAME = "update_game";
  static constexpr std::string_view CALLBACK_MOBILE_PLATFORMS_MESSAGE = "callback_mobile_platforms_message";
  static constexpr std::string_view CALLBACK_MOBILE_PLATFORMS_SDK_EVENT_MESSAGE = "callback_mobile_platforms_sdk_event_message";
  static constexpr std::string_view CALLBACK_MOBILE_PLATFORMS_EVENT_NOTICE = "callback_mobile_platforms_event_notice";
  // The constant says MASSAGE while the value says "message". The script side depends on the value
  // alone; C++ code and the entry in All use the constant's spelling.
  static constexpr std::string_view CALLBACK_VIDEO_SDK_EVENT_MASSAGE = "callback_video_sdk_event_message";
  static constexpr std::string_view CALLBACK_CREATE_GAME_OBSTACLE = "callback_create_game_obstacle";
  static constexpr std::string_view CALLBACK_BULLET_OUTRANGE = "callback_bullet_outrange";
  static constexpr std::string_view CALLBACK_CLOSEUP_START = "callback_closeup_start";
  static constexpr std::string_view CALLBACK_CLOSEUP_END = "callback_closeup_end";
  static constexpr std::string_view CALLBACK_CAMERA_REACH = "callback_camera_reach";
  static constexpr std::string_view CALLBACK_CAMERA_FINISH = "callback_camera_finish";
  // The reverse of CALLBACK_UPDATE_GAME: here the constant lacks the prefix and the value has it.
  // Searching the sources for "CALLBACK_" in capitals does not find this declaration.
  static constexpr std::string_view ANIMATOR_STATE = "callback_animator_state";
  static constexpr std::string_view CALLBACK_BOSS_DIE = "callback_boss_die";
  // Independent of CALLBACK_CAMERA_FINISH: a script that handles both needs two functions.
  static constexpr std::string_view CALLBACK_BOSS_CAMERA_FINISH = "callback_boss_camera_finish";
  static constexpr std::string_view CALLBACK_LINK_FINISH = "callback_link_finish";
  static constexpr std::string_view CALLBACK_ROLL_ENTER = "callback_roll_enter";
  static constexpr std::string_view CALLBACK_ROLL_EXIT = "callback_roll_exit";
  static constexpr std::string_view CALLBACK_GOLD = "callback_gold";
  // A constant added after this one goes to the end of All as well, and the array size rises from
  // 52 to 53. With the size left at 52 the extra entry does not compile; with a size too large by
  // one, the last entry would be left with empty names.
  static constexpr std::string_view CALLBACK_BOSS_DROP_ITEM_FINISH = "callback_boss_drop_item_finish";

  // In All the first field is typed out as text and the second is taken from the constant itself.
  // Renaming a constant therefore breaks the build at its second field, but the text in the first
  // has to be changed by hand, as no check compares it with the declaration.
  struct Entry {
    std::string_view constant;  // the constant's name as declared above
    std::string_view value;     // the script function name
  };

  // Every constant above, in declaration order.
  static constexpr std::array<Entry, 52> All = {{
      {"CALLBACK_WEBSOCKET_NETWORK_MESSAGE_RESPONSE", CALLBACK_WEBSOCKET_NETWORK_MESSAGE_RESPONSE},
      {"CALLBACK_NETWORK_CONNECTED", CALLBACK_NETWORK_CONNECTED},
      {"CALLBACK_NETWORK_CONNECTED_FAILURE", CALLBACK_NETWORK_CONNECTED_FAILURE},
      {"CALLBACK_NETWORK_CLOSE", CALLBACK_NETWORK_CLOSE},
      {"CALLBACK_NETWORK_PONG", CALLBACK_NETWORK_PONG},
      {"CALLBACK_HTTP_NETWORK_MESSAGE_RESPONSE", CALLBACK_HTTP_NETWORK_MESSAGE_RESPONSE},
      {"CALLBACK_HTTP_NETWORK_ERROR_RESPONSE", CALLBACK_HTTP_NETWORK_ERROR_RESPONSE},
      {"CALLBACK_SDK_HTTP_NETWORK_ERROR_RESPONSE", CALLBACK_SDK_HTTP_NETWORK_ERROR_RESPONSE},
      {"CALLBACK_SDK_HTTP_MESSAGE_RESPONSE", CALLBACK_SDK_HTTP_MESSAGE_RESPONSE},
      {"CALLBACK_BULLET_MEMBER_COLLISION", CALLBACK_BULLET_MEMBER_COLLISION},
      {"CALLBACK_BULLET_MEMBER_COLLISION_EXIT", CALLBACK_BULLET_MEMBER_COLLISION_EXIT},
      {"CALLBACK_BULLET_OBSTACLE_COLLISION", CALLBACK_BULLET_OBSTACLE_COLLISION},
      {"CALLBACK_BULLET_GROUND_OR_WALL_COLLISION", CALLBACK_BULLET_GROUND_OR_WALL_COLLISION},
      {"CALLBACK_MEMBER_MEMBER_COLLISION", CALLBACK_MEMBER_MEMBER_COLLISION},
      {"CALLBACK_MEMBER_ENTRANCE_COLLISION", CALLBACK_MEMBER_ENTRANCE_COLLISION},
      {"CALLBACK_MEMBER_OBSTACLE_COLLISION", CALLBACK_MEMBER_OBSTACLE_COLLISION},
      {"CALLBACK_WEAPON_MEMBER_COLLISION", CALLBACK_WEAPON_MEMBER_COLLISION},
      {"CALLBACK_CREATE_CUSTOM_OBSTACLE", CALLBACK_CREATE_CUSTOM_OBSTACLE},
      {"CALLBACK_CREATE_GAME_SCENE", CALLBACK_CREATE_GAME_SCENE},
      {"CALLBACK_MEMBER_ON_BECAME_IN_VISIBLE", CALLBACK_MEMBER_ON_BECAME_IN_VISIBLE},
      {"CALLBACK_MEMBER_ON_BECAME_VISIBLE", CALLBACK_MEMBER_ON_BECAME_VISIBLE},
      {"CALLBACK_AI_MOVE_TARGET_FINISH", CALLBACK_AI_MOVE_TARGET_FINISH},
      {"CALLBACK_UI_BOAT_SWITCH", CALLBACK_UI_BOAT_SWITCH},
      {"CALLBACK_UI_OUT_IN", CALLBACK_UI_OUT_IN},
      {"CALLBACK_INIT_HALL_UI_CTRL", CALLBACK_INIT_HALL_UI_CTRL},
      {"CALLBACK_MEMBER_ANIMATION", CALLBACK_MEMBER_ANIMATION},
      {"CALLBACK_MEMBER_ANIMATION_ALERT", CALLBACK_MEMBER_ANIMATION_ALERT},
      {"CALLBACK_LOAD_VIDEO", CALLBACK_LOAD_VIDEO},
      {"CALLBACK_PLAY_VIDEO", CALLBACK_PLAY_VIDEO},
      {"CALLBACK_SPLASH_VIDEO", CALLBACK_SPLASH_VIDEO},
      {"CALLBACK_FULL_VIDEO", CALLBACK_FULL_VIDEO},
      {"CALLBACK_ON_APPLICATION_PAUSE", CALLBACK_ON_APPLICATION_PAUSE},
      {"CALLBACK_ON_APPLICATION_FOCUS", CALLBACK_ON_APPLICATION_FOCUS},
      {"CALLBACK_UPDATE_GAME", CALLBACK_UPDATE_GAME},
      {"CALLBACK_MOBILE_PLATFORMS_MESSAGE", CALLBACK_MOBILE_PLATFORMS_MESSAGE},
      {"CALLBACK_MOBILE_PLATFORMS_SDK_EVENT_MESSAGE", CALLBACK_MOBILE_PLATFORMS_SDK_EVENT_MESSAGE},
      {"CALLBACK_MOBILE_PLATFORMS_EVENT_NOTICE", CALLBACK_MOBILE_PLATFORMS_EVENT_NOTICE},
      {"CALLBACK_VIDEO_SDK_EVENT_MASSAGE", CALLBACK_VIDEO_SDK_EVENT_MASSAGE},
      {"CALLBACK_CREATE_GAME_OBSTACLE", CALLBACK_CREATE_GAME_OBSTACLE},
      {"CALLBACK_BULLET_OUTRANGE", CALLBACK_BULLET_OUTRANGE},
      {"CALLBACK_CLOSEUP_START", CALLBACK_CLOSEUP_START},
      {"CALLBACK_CLOSEUP_END", CALLBACK_CLOSEUP_END},
      {"CALLBACK_CAMERA_REACH", CALLBACK_CAMERA_REACH},
      {"CALLBACK_CAMERA_FINISH", CALLBACK_CAMERA_FINISH},
      {"ANIMATOR_STATE", ANIMATOR_STATE},
      {"CALLBACK_BOSS_DIE", CALLBACK_BOSS_DIE},
      {"CALLBACK_BOSS_CAMERA_FINISH", CALLBACK_BOSS_CAMERA_FINISH},
      {"CALLBACK_LINK_FINISH", CALLBACK_LINK_FINISH},
      {"CALLBACK_ROLL_ENTER", CALLBACK_ROLL_ENTER},
      {"CALLBACK_ROLL_EXIT", CALLBACK_ROLL_EXIT},
      {"CALLBACK_GOLD", CALLBACK_GOLD},
      {"CALLBACK_BOSS_DROP_ITEM_FINISH", CALLBACK_BOSS_DROP_ITEM_FINISH},
  }};
};
