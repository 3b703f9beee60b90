#version 130
#extension GL_ARB_uniform_buffer_object: require
struct LightSourceParameters { vec4 position; vec4 diffuse; vec4 specular; };
uniform mat3 eye_obj_normal_matrix;
uniform mat4 eye_obj_matrix;
uniform Lighting
{
	vec4 ambient_color;
	LightSourceParameters light_sources[1];
};
uniform Transform
{
	mat4 projection_matrix;
};
in vec3 binormal;
in vec3 tangent;
in vec3 normal;
in vec4 texcoord;
in vec4 vertex;
out vec2 v_texture_coord;
out vec3 v_tbn_light_dir;
void main()
{
	v_texture_coord = texcoord.xy;
	vec4 eye_vertex = eye_obj_matrix*vertex;
	vec4 eye_light_position = light_sources[0].position;
	v_tbn_light_dir = normalize(eye_light_position.xyz-eye_vertex.xyz*eye_light_position.w)*mat3((eye_obj_normal_matrix*tangent), (eye_obj_normal_matrix*binormal), (eye_obj_normal_matrix*normal));
	gl_Position = projection_matrix*eye_vertex;
}
//// fragment
#version 130
#extension GL_ARB_uniform_buffer_object: require
struct MaterialParameters { vec4 ambient; vec4 diffuse; vec4 specular; float shininess; };
struct LightSourceParameters { vec4 position; vec4 diffuse; vec4 specular; };
uniform sampler2D normal_map;
uniform sampler2D diffuse_map;
uniform Lighting
{
	vec4 ambient_color;
	LightSourceParameters light_sources[1];
};
uniform Material
{
	MaterialParameters material;
};
in vec2 v_texture_coord;
in vec3 v_tbn_light_dir;
out vec4 frag_color;
void main()
{
	vec4 diffuse_sample = texture(diffuse_map, v_texture_coord);
	frag_color = vec4(((ambient_color.rgb*material.ambient.rgb*diffuse_sample.rgb)+((max(dot((texture(normal_map, v_texture_coord).xyz*2.0-1.0), normalize(v_tbn_light_dir)), 0.0)*light_sources[0].diffuse.rgb)*material.diffuse.rgb*diffuse_sample.rgb)), (material.diffuse.a*diffuse_sample.a));
}
